// The profile readers and writers on plain files, through the DLL. Fixture files are
// written and checked with the platform's own profile functions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "support/profile_fixture.h"

namespace {

class ProfileTest : public ProfileFixture {};

constexpr DWORD kReadOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
const int kBlock[3] = {1, -2, 3};

std::string StringCf(const char* section, const char* prefix, int32_t number,
                     const std::string& file) {
    char buffer[64];
    uint32_t n = AuSrvcGetPrivateProfileStringCf(section, prefix, number, "(default)", buffer,
                                                 sizeof buffer, file.c_str());
    return std::string(buffer, n);
}

std::string StringEx(const char* prefix, int32_t number, const char* key) {
    char buffer[64];
    uint32_t n = AuSrvcGetProfileStringEx(prefix, number, key, "(default)", buffer, sizeof buffer);
    return std::string(buffer, n);
}

}  // namespace

// Port03, Port12, Port123, Tray00 and negative numbers, as sections of the default profile
// and as keys of a named one.
TEST_F(ProfileTest, NumberedNamesReadBackFromPlatformWrittenFiles) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string named = File("named.ini");
    const struct {
        const char* prefix;
        int32_t number;
        const char* name;
    } cases[] = {
        {"Port", 3, "Port03"}, {"Port", 12, "Port12"}, {"Port", 123, "Port123"},
        {"Tray", 0, "Tray00"}, {"Tray", -4, "Tray-4"}, {"Tray", -12, "Tray-12"},
    };
    int value = 100;
    for (const auto& c : cases) {
        std::string text = std::to_string(++value);
        WritePlain(defaults, {{c.name, "Speed", text}});
        WritePlain(named, {{"Trays", c.name, text}});
    }
    value = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = std::to_string(++value);
        EXPECT_EQ(AuSrvcGetProfileIntEx(c.prefix, c.number, "Speed", -1), value);
        EXPECT_EQ(StringEx(c.prefix, c.number, "Speed"), text);
        EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("Trays", c.prefix, c.number, -1, named.c_str()),
                  value);
        EXPECT_EQ(StringCf("Trays", c.prefix, c.number, named), text);
    }
    // "Port3" is not "Port03".
    WritePlain(named, {{"Trays", "Port3", "9"}});
    EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("Trays", "Port", 4, -1, named.c_str()), -1);
}

// A name past 63 characters is absent; it is never cut to the name that happens to be
// its first 63 characters.
TEST_F(ProfileTest, OverlongNumberedNamesGiveTheDefault) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string named = File("named.ini");
    const std::string fits(61, 'p');     // + "03": 63 characters
    const std::string over(62, 'p');     // + "03": 64 characters
    const std::string cut = over + "0";  // what a cut to 63 would read
    WritePlain(defaults, {{fits + "03", "Key", "63"}, {cut, "Key", "cut"}});
    WritePlain(named, {{"S", fits + "03", "63"}, {"S", cut, "cut"}});

    EXPECT_EQ(AuSrvcGetProfileIntEx(fits.c_str(), 3, "Key", -1), 63);
    EXPECT_EQ(StringEx(fits.c_str(), 3, "Key"), "63");
    EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("S", fits.c_str(), 3, -1, named.c_str()), 63);
    EXPECT_EQ(StringCf("S", fits.c_str(), 3, named), "63");

    EXPECT_EQ(AuSrvcGetProfileIntEx(over.c_str(), 3, "Key", -1), -1);
    EXPECT_EQ(StringEx(over.c_str(), 3, "Key"), "(default)");
    EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("S", over.c_str(), 3, -1, named.c_str()), -1);
    EXPECT_EQ(StringCf("S", over.c_str(), 3, named), "(default)");

    // The default itself is cut to the buffer and may be null.
    char small[4];
    EXPECT_EQ(AuSrvcGetPrivateProfileStringCf("S", over.c_str(), 3, "default", small, sizeof small,
                                              named.c_str()),
              3u);
    EXPECT_STREQ(small, "def");
    EXPECT_EQ(AuSrvcGetProfileStringEx(over.c_str(), 3, "Key", nullptr, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(AuSrvcGetProfileIntEx(nullptr, 3, "Key", -1), -1);  // a null prefix is absent
}

TEST_F(ProfileTest, PlainReadersGiveValuesOrDefaults) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string named = File("named.ini");
    WritePlain(defaults, {{"Main", "Count", "-42"}, {"Main", "Name", "printer"}});
    WritePlain(named, {{"Main", "Count", "17"}, {"Main", "Name", "scanner"}});
    char buffer[32];

    EXPECT_EQ(AuSrvcGetProfileInt("Main", "Count", 5), -42);
    EXPECT_EQ(AuSrvcGetProfileString("Main", "Name", "", buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "printer");
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Main", "Count", 5, named.c_str()), 17);
    EXPECT_EQ(AuSrvcGetPrivateProfileString("Main", "Name", "", buffer, 5, named.c_str()), 4u);
    EXPECT_STREQ(buffer, "scan");

    const std::string missing = File("missing.ini");
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Main", "Count", 5, missing.c_str()), 5);
    EXPECT_EQ(AuSrvcGetPrivateProfileString("Main", "Name", "none", buffer, sizeof buffer,
                                            missing.c_str()),
              4u);
    EXPECT_STREQ(buffer, "none");
    EXPECT_EQ(AuSrvcGetProfileInt("Main", "Other", 5), 5);
    EXPECT_FALSE(testing_support::FileExists(missing));
}

// Each writer of a named file refuses a null or empty section, key or file with 0,
// before it creates the file or touches its attributes.
TEST_F(ProfileTest, NamedFileWritersRefuseMissingNames) {
    const std::string absent = File("absent.ini");
    const std::string existing = File("existing.ini");
    WritePlain(existing, {{"S", "K", "v"}});
    ASSERT_TRUE(SetFileAttributesA(existing.c_str(), kReadOnlyHidden));
    const DWORD before = GetFileAttributesA(existing.c_str());
    int data = 7;

    for (const std::string& file : {absent, existing}) {
        const struct {
            const char* section;
            const char* key;
            const char* file;
        } cases[] = {
            {nullptr, "K", file.c_str()}, {"", "K", file.c_str()}, {"S", nullptr, file.c_str()},
            {"S", "", file.c_str()},      {"S", "K", nullptr},     {"S", "K", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(file + " / " + (c.section ? c.section : "(null)") + " / " +
                         (c.key ? c.key : "(null)") + " / " + (c.file ? c.file : "(null)"));
            EXPECT_EQ(AuSrvcWritePrivateProfileString(c.section, c.key, "x", c.file), 0);
            EXPECT_EQ(AuSrvcWritePrivateProfileInt(c.section, c.key, 1, c.file), 0);
            EXPECT_EQ(AuSrvcWritePrivateProfileStruct(c.section, c.key, &data, sizeof data, c.file),
                      0);
            EXPECT_EQ(AuSrvcGetPrivateProfileStruct(c.section, c.key, &data, sizeof data, c.file),
                      0);
        }
    }
    EXPECT_FALSE(testing_support::FileExists(absent));
    EXPECT_EQ(GetFileAttributesA(existing.c_str()), before);
    EXPECT_EQ(ReadRaw(existing, "S", "K"), "v");
    EXPECT_EQ(data, 7);
}

// A read-only, hidden named file: each writer makes it writable, leaves it hidden and
// stores its value: the text given, the integer as "%d", the data block in the platform's
// own text form for it (made here by the platform's writer in a control file).
TEST_F(ProfileTest, NamedFileWritersClearReadOnlyOnly) {
    const std::string control = File("control.ini");
    ASSERT_TRUE(WritePrivateProfileStructA("S", "K", const_cast<int*>(kBlock), sizeof kBlock,
                                           control.c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, control.c_str());
    const std::string blockText = ReadRaw(control, "S", "K");
    ASSERT_NE(blockText, "(absent)");
    const struct {
        const char* name;
        int32_t (*write)(const char* file);
        std::string stored;
    } writers[] = {
        {"string",
         [](const char* f) { return AuSrvcWritePrivateProfileString("S", "K", "new", f); }, "new"},
        {"int", [](const char* f) { return AuSrvcWritePrivateProfileInt("S", "K", -7, f); }, "-7"},
        {"struct",
         [](const char* f) {
             return AuSrvcWritePrivateProfileStruct("S", "K", kBlock, sizeof kBlock, f);
         },
         blockText},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string file = File(std::string(w.name) + ".ini");
        WritePlain(file, {{"S", "K", "old"}});
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), kReadOnlyHidden));
        EXPECT_NE(w.write(file.c_str()), 0);
        DWORD attributes = GetFileAttributesA(file.c_str());
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_EQ(ReadRaw(file, "S", "K"), w.stored);
    }
}

// The default profile's writers never change attributes: a read-only default profile
// stays read-only and the result is the platform's own.
TEST_F(ProfileTest, DefaultProfileWritersLeaveReadOnlyAlone) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string control = File("control.ini");
    WritePlain(defaults, {{"S", "K", "old"}});
    WritePlain(control, {{"S", "K", "old"}});
    ASSERT_TRUE(SetFileAttributesA(defaults.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(control.c_str(), FILE_ATTRIBUTE_READONLY));

    const int32_t platform = WritePrivateProfileStringA("S", "K", "new", control.c_str());
    EXPECT_EQ(AuSrvcWriteProfileString("S", "K", "new"), platform);
    EXPECT_EQ(AuSrvcWriteProfileInt("S", "N", 3),
              WritePrivateProfileStringA("S", "N", "3", control.c_str()));
    EXPECT_NE(GetFileAttributesA(defaults.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadRaw(defaults, "S", "K"), ReadRaw(control, "S", "K"));
}

TEST_F(ProfileTest, IntegersAreStoredAsDecimalText) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string named = File("named.ini");
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {-42, "-42"}, {7, "7"}, {0, "0"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        EXPECT_NE(AuSrvcWriteProfileInt("Ints", "Value", c.value), 0);
        EXPECT_EQ(ReadRaw(defaults, "Ints", "Value"), c.text);
        EXPECT_NE(AuSrvcWritePrivateProfileInt("Ints", "Value", c.value, named.c_str()), 0);
        EXPECT_EQ(ReadRaw(named, "Ints", "Value"), c.text);
    }
}

// Text goes to the platform as given: null deletes the key, empty stores an empty value;
// the default profile's writer hands on null names too.
TEST_F(ProfileTest, TextIsPassedOnNullIncluded) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string named = File("named.ini");
    WritePlain(named, {{"S", "Gone", "x"}, {"S", "Kept", "y"}});
    EXPECT_NE(AuSrvcWritePrivateProfileString("S", "Gone", nullptr, named.c_str()), 0);
    EXPECT_NE(AuSrvcWritePrivateProfileString("S", "Empty", "", named.c_str()), 0);
    EXPECT_EQ(ReadRaw(named, "S", "Gone"), "(absent)");
    EXPECT_EQ(ReadRaw(named, "S", "Empty"), "");
    EXPECT_EQ(ReadRaw(named, "S", "Kept"), "y");

    WritePlain(defaults, {{"S", "Gone", "x"}, {"T", "K", "z"}});
    EXPECT_NE(AuSrvcWriteProfileString("S", "Gone", nullptr), 0);
    EXPECT_EQ(ReadRaw(defaults, "S", "Gone"), "(absent)");
    EXPECT_NE(AuSrvcWriteProfileString("T", nullptr, nullptr), 0);  // the whole section
    EXPECT_EQ(ReadRaw(defaults, "T", "K"), "(absent)");
}

TEST_F(ProfileTest, DataBlocksRoundTrip) {
    const std::string named = File("named.ini");
    const unsigned char block[] = {0x00, 0xFF, 0x10, 0x7F, 0x80, 0x3D, 0x5B, 0x0A};
    ASSERT_NE(AuSrvcWritePrivateProfileStruct("Blocks", "One", block, sizeof block, named.c_str()),
              0);
    unsigned char back[sizeof block] = {};
    EXPECT_NE(AuSrvcGetPrivateProfileStruct("Blocks", "One", back, sizeof back, named.c_str()), 0);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
    // The platform checks the size stored with the block.
    unsigned char wrong[sizeof block - 1];
    EXPECT_EQ(AuSrvcGetPrivateProfileStruct("Blocks", "One", wrong, sizeof wrong, named.c_str()),
              0);
    EXPECT_EQ(AuSrvcGetPrivateProfileStruct("Blocks", "None", back, sizeof back, named.c_str()), 0);
    // No place for a block that is there: refused, not written through null.
    EXPECT_EQ(AuSrvcGetPrivateProfileStruct("Blocks", "One", nullptr, sizeof block, named.c_str()),
              0);
}

namespace {

// The names in `directory`, "." and ".." left out.
std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// A path of exactly `length` characters to `directory`\`name`: ".\" steps (and one "x\..\"
// for an odd difference), which the platform resolves to the file itself.
std::string ResolvingPath(const std::string& directory, const std::string& name, size_t length) {
    std::string path = directory + "\\";
    size_t pad = length - path.size() - name.size();
    if (pad % 2) {
        path += "x\\..\\";
        pad -= 5;
    }
    for (; pad > 0; pad -= 2) path += ".\\";
    return path + name;
}

// Makes a fresh folder the process's current one for the owner's life.
class CurrentFolder {
public:
    CurrentFolder() {
        char previous[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof previous, previous);
        if (n > 0 && n < sizeof previous) previous_.assign(previous, n);
        ok_ =
            !previous_.empty() && !dir_.Path().empty() && SetCurrentDirectoryA(dir_.Path().c_str());
    }
    ~CurrentFolder() {
        if (ok_) SetCurrentDirectoryA(previous_.c_str());
    }
    bool Ok() const { return ok_; }
    const std::string& Path() const { return dir_.Path(); }

private:
    testing_support::TempDir dir_;
    std::string previous_;
    bool ok_ = false;
};

}  // namespace

// A file path of 260 characters or more never reaches the platform, which would resolve
// it to another file or create one under a garbage name in the current folder: readers
// give the default, writers and the data-block reader 0, and no file is read, written or
// made. A path of 259 characters still works.
TEST_F(ProfileTest, OverlongFilePathsAreRefusedBeforeThePlatform) {
    const CurrentFolder current;
    ASSERT_TRUE(current.Ok());
    const std::string named = File("named.ini");
    WritePlain(named, {{"S", "K", "old"}, {"S", "N", "5"}, {"S", "N07", "6"}, {"S", "K07", "cf"}});
    ASSERT_NE(WritePrivateProfileStructA("S", "B", const_cast<int*>(kBlock), sizeof kBlock,
                                         named.c_str()),
              0);
    const std::string before = testing_support::ReadFileBytes(named);

    const std::string fits = ResolvingPath(dir_.Path(), "named.ini", 259);
    ASSERT_EQ(fits.size(), 259u);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", "N", -1, fits.c_str()), 5);
    EXPECT_EQ(StringCf("S", "K", 7, fits), "cf");

    std::vector<std::string> paths;
    for (size_t length : {260u, 261u, 1000u, 30000u}) {
        paths.push_back(ResolvingPath(dir_.Path(), "named.ini", length));
        paths.push_back(dir_.File(std::string(length - dir_.Path().size() - 1, 'p')));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(std::to_string(path.size()) + (path.back() == 'p' ? " long" : " resolving"));
        ASSERT_GE(path.size(), 260u);
        const char* f = path.c_str();
        EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", "N", -1, f), -1);
        EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("S", "N", 7, -1, f), -1);
        char buffer[16];
        std::memset(buffer, 'g', sizeof buffer);
        EXPECT_EQ(AuSrvcGetPrivateProfileString("S", "K", "default", buffer, 5, f), 4u);
        EXPECT_EQ(std::string(buffer, 6), std::string("defa\0g", 6));
        EXPECT_EQ(StringCf("S", "K", 7, path), "(default)");
        int data[3] = {9, 9, 9};
        EXPECT_EQ(AuSrvcGetPrivateProfileStruct("S", "B", data, sizeof data, f), 0);
        EXPECT_EQ(data[0], 9);

        EXPECT_EQ(AuSrvcWritePrivateProfileString("S", "K", "new", f), 0);
        EXPECT_EQ(AuSrvcWritePrivateProfileString("S", "K", nullptr, f), 0);
        EXPECT_EQ(AuSrvcWritePrivateProfileInt("S", "N", 8, f), 0);
        EXPECT_EQ(AuSrvcWritePrivateProfileStruct("S", "B", kBlock, sizeof kBlock, f), 0);
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, named.c_str());
    EXPECT_EQ(testing_support::ReadFileBytes(named), before);
    EXPECT_EQ(Listing(dir_.Path()), std::vector<std::string>{"named.ini"});
    EXPECT_EQ(Listing(current.Path()), std::vector<std::string>{});
}
