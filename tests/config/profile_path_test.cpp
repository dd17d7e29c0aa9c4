#include "config/profile_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using ausrvc::BuildProfilePath;

namespace {
struct PathCase {
    const char* module;
    const char* expected;
};
}  // namespace

TEST(ProfilePathTest, ReplacesFileNameWithProfileName) {
    const PathCase cases[] = {
        {"C:\\Apps\\Dev\\core.dll", "C:\\Apps\\Dev\\auvdc.dat"},
        {"C:\\core.dll", "C:\\auvdc.dat"},
        {"C:\\Apps\\", "C:\\Apps\\auvdc.dat"},
        {"\\\\server\\share\\x.dll", "\\\\server\\share\\auvdc.dat"},
        {"core.dll", "auvdc.dat"},  // no backslash: the bare name
        {"", "auvdc.dat"},
    };
    for (const auto& c : cases) {
        char out[260] = "previous";
        EXPECT_TRUE(BuildProfilePath(c.module, std::strlen(c.module), out)) << c.module;
        EXPECT_STREQ(out, c.expected) << c.module;
    }
}

// The directory plus "auvdc.dat" must fit 259 characters; otherwise nothing is written.
TEST(ProfilePathTest, KeepsPreviousValueWhenResultDoesNotFit) {
    for (size_t directory : {249u, 250u, 251u, 258u}) {
        std::string module(directory - 1, 'd');
        module += "\\m.dll";
        char out[260];
        std::memset(out, 'x', sizeof out);
        out[259] = '\0';
        const std::string before(out);
        bool fits = directory + 9 <= 259;
        EXPECT_EQ(BuildProfilePath(module.c_str(), module.size(), out), fits) << directory;
        if (fits) {
            EXPECT_EQ(std::string(out), module.substr(0, directory) + "auvdc.dat");
        } else {
            EXPECT_EQ(std::string(out), before);
        }
    }
}

// The stored path may itself be the source.
TEST(ProfilePathTest, SourceMayBeTheResultBuffer) {
    char buffer[260] = "C:\\A\\b.dll";
    ASSERT_TRUE(BuildProfilePath(buffer, std::strlen(buffer), buffer));
    EXPECT_STREQ(buffer, "C:\\A\\auvdc.dat");
}

TEST(ProfilePathTest, FileBesideAPathKeepsItsNameUnchanged) {
    const struct {
        const char* path;
        const char* name;
        const char* expected;
    } cases[] = {
        {"C:\\Apps\\Dev\\auvdc.dat", "other.ini", "C:\\Apps\\Dev\\other.ini"},
        {"C:\\Apps\\Dev\\auvdc.dat", "sub\\x.ini", "C:\\Apps\\Dev\\sub\\x.ini"},
        {"C:\\Apps\\Dev\\auvdc.dat", "", "C:\\Apps\\Dev\\"},
        {"auvdc.dat", "other.ini", "other.ini"},  // no directory: the name alone
    };
    for (const auto& c : cases) {
        char out[260] = "previous";
        EXPECT_TRUE(ausrvc::BuildPathBeside(c.path, std::strlen(c.path), c.name, out));
        EXPECT_STREQ(out, c.expected);
    }
}

// 259 characters fit with the terminator; one more and `out` keeps its value.
TEST(ProfilePathTest, FileBesideAPathMustFit260Bytes) {
    const std::string path = "C:\\" + std::string(96, 'd') + "\\auvdc.dat";  // 100 to the name
    for (size_t nameLength : {158u, 159u, 160u, 400u}) {
        std::string name(nameLength, 'n');
        char out[260] = "previous";
        bool fits = 100 + nameLength <= 259;
        EXPECT_EQ(ausrvc::BuildPathBeside(path.c_str(), path.size(), name.c_str(), out), fits)
            << nameLength;
        EXPECT_EQ(std::string(out), fits ? path.substr(0, 100) + name : "previous");
    }
}
