// Where the default profile is, and paths beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ausrvc.h"
#include "support/profile_fixture.h"

namespace {

class ProfilePathsTest : public ProfileFixture {};

std::string Beside(const char* name) {
    char path[MAX_PATH] = "unchanged";
    EXPECT_EQ(AuSrvcPrivateIntializeProfile(name, path), 1) << name;
    return path;
}

}  // namespace

// Each test runs in a fresh process: nothing has set the default profile yet.
TEST_F(ProfilePathsTest, BeforeStartupTheFileNameStandsAlone) {
    EXPECT_EQ(Beside("other.ini"), "other.ini");
    EXPECT_EQ(Beside("auvdc.dat"), "auvdc.dat");
}

TEST_F(ProfilePathsTest, StartupPutsTheDefaultProfileBesideTheDll) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    const std::string dll = testing_support::ExeDirectory();  // the DLL is built beside us
    const std::string profile = dll + "auvdc.dat";
    EXPECT_EQ(Beside("auvdc.dat"), profile);
    EXPECT_EQ(Beside("other.ini"), dll + "other.ini");

    // Only this test writes there; a section of its own, removed again.
    const std::string section = "StartupTest" + std::to_string(GetCurrentProcessId());
    ASSERT_NE(AuSrvcWriteProfileString(section.c_str(), "Key", "beside"), 0);
    EXPECT_EQ(ReadRaw(profile, section.c_str(), "Key"), "beside");
    char buffer[16];
    EXPECT_EQ(AuSrvcGetProfileString(section.c_str(), "Key", "", buffer, sizeof buffer), 6u);
    WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, profile.c_str());
    char sections[4];
    if (GetPrivateProfileSectionNamesA(sections, sizeof sections, profile.c_str()) == 0) {
        DeleteFileA(profile.c_str());
    }
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(Beside("other.ini"), dll + "other.ini");  // shut-down keeps the path
}

TEST_F(ProfilePathsTest, InitializeProfileFollowsAnotherModule) {
    const std::string profile = UseDefaultProfileHere();
    EXPECT_EQ(Beside("auvdc.dat"), profile);
    EXPECT_EQ(Beside("other.ini"), File("other.ini"));
    EXPECT_EQ(Beside("sub\\deeper.ini"), File("sub\\deeper.ini"));  // the name is not parsed

    ASSERT_NE(AuSrvcWriteProfileInt("S", "K", 12), 0);
    EXPECT_EQ(ReadRaw(profile, "S", "K"), "12");
    EXPECT_EQ(AuSrvcGetProfileInt("S", "K", 0), 12);
}

// The result must fit MAX_PATH; otherwise the empty text and 0, and in either case not
// a byte beyond the 260.
TEST_F(ProfilePathsTest, ResultBeyondMaxPathIsRefused) {
    const struct {
        size_t length;
        int32_t result;
    } cases[] = {{259, 1}, {260, 0}, {1000, 0}};
    for (const auto& c : cases) {
        const std::string name(c.length, 'n');
        char path[MAX_PATH + 16];
        std::memset(path, 'x', sizeof path);
        EXPECT_EQ(AuSrvcPrivateIntializeProfile(name.c_str(), path), c.result) << c.length;
        EXPECT_EQ(std::string(path), c.result ? name : "");
        for (size_t i = MAX_PATH; i < sizeof path; ++i) ASSERT_EQ(path[i], 'x') << i;
    }
    char path[8] = "x";
    EXPECT_EQ(AuSrvcPrivateIntializeProfile(nullptr, path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(AuSrvcPrivateIntializeProfile("a.ini", nullptr), 0);
}
