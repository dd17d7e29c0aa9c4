// Scrambled profiles made by the profile tool, read through the DLL's ordinary readers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "config/scramble_codec.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/profile_tool.h"

namespace {

// Runs the DLL's profile readers and writers against scrambled files. A test hands plain entries
// to WriteScrambled, then asks for them by their plain names and expects plain values back, so a
// mistake in mapping either names or values shows up as a default or a wrong string. The marker
// test instead builds its files from Stored pieces, to control the exact text on disk. Readers
// that take no file name need the scrambled file copied over the path from UseDefaultProfileHere
// first.
class ScrambledProfileTest : public ProfileFixture {};

// Encodes exactly plain.size() bytes, so the result has the same length and EncodeText adds no
// terminator of its own. "SSDATA" becomes "bbyfjf".
std::string Stored(const std::string& plain) {
    std::string out(plain.size(), '\0');
    ausrvc::EncodeText(&out[0], plain.c_str(), static_cast<int32_t>(plain.size()));
    return out;
}

// The inverse of Stored. It lets a test pick the text that must stand in the file and work back to
// the plain value that produces it.
std::string Plain(const std::string& stored) {
    std::string out(stored.size(), '\0');
    ausrvc::DecodeText(&out[0], stored.c_str(), static_cast<int32_t>(stored.size()));
    return out;
}

// Builds the result from the returned count, not from the terminator, so a wrong count changes the
// string and fails the comparison. The fallback text tells an absent entry from one that is
// present but empty.
std::string ReadString(const char* section, const char* key, const std::string& file,
                       const char* fallback = "(default)") {
    char buffer[512];
    uint32_t n =
        AuSrvcGetPrivateProfileString(section, key, fallback, buffer, sizeof buffer, file.c_str());
    return std::string(buffer, n);
}

}  // namespace

// Values are decoded and then parsed as strtol does in base 10, saturating at 32 bits.
TEST_F(ScrambledProfileTest, IntegersParseAsDecimalText) {
    // "Hex" gives 0 because base 10 parsing stops at the x, and "Empty" gives 0 because the key
    // exists, so the default does not apply. "Above" and "Below" each lie one past the 32-bit
    // limits and clamp to them, while "Max" is the limit itself.
    const struct {
        const char* key;
        const char* stored;  // as written to the plain file; quotes keep a leading space
        int32_t value;
    } cases[] = {
        {"Answer", "42", 42},
        {"Negative", "-7", -7},
        {"Plus", "+15", 15},
        {"Spaced", "\" 8\"", 8},
        {"Trailing", "12ab", 12},
        {"Hex", "0x1F", 0},
        {"Word", "abc", 0},
        {"Empty", "", 0},
        {"Above", "2147483648", INT32_MAX},
        {"FarAbove", "99999999999", INT32_MAX},
        {"Below", "-2147483649", INT32_MIN},
        {"Max", "2147483647", INT32_MAX},
    };
    std::vector<ProfileEntry> entries;
    for (const auto& c : cases) entries.push_back({"Ints", c.key, c.stored});
    const std::string file = WriteScrambled("ints.ini", entries);

    // No row expects -99, so a failed lookup cannot pass for a parsed value.
    for (const auto& c : cases) {
        EXPECT_EQ(AuSrvcGetPrivateProfileInt("Ints", c.key, -99, file.c_str()), c.value) << c.key;
    }
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Ints", "Missing", -99, file.c_str()), -99);
    // The plain names are not what is stored.
    EXPECT_EQ(ReadRaw(file, "Ints", "Answer"), "(absent)");
}

TEST_F(ScrambledProfileTest, StringsAreCutAndZeroFilledToTheBuffer) {
    const std::string file = WriteScrambled("strings.ini", {{"S", "Long", "abcdefghijKLMNOPQRST"},
                                                            {"S", "Short", "x9Z"}});
    // Larger than both sizes passed below, so the bytes left at 'g' show where writing stopped.
    char buffer[24];
    std::memset(buffer, 'g', sizeof buffer);
    // Size 10 leaves room for 9 of the 20 characters and a terminator; the returned count leaves
    // the terminator out.
    EXPECT_EQ(AuSrvcGetPrivateProfileString("S", "Long", "", buffer, 10, file.c_str()), 9u);
    EXPECT_EQ(std::string(buffer, 10), std::string("abcdefghi\0", 10));
    EXPECT_EQ(std::string(buffer + 10, 14), std::string(14, 'g'));

    std::memset(buffer, 'g', sizeof buffer);
    EXPECT_EQ(AuSrvcGetPrivateProfileString("S", "Short", "", buffer, 16, file.c_str()), 3u);
    // The 3 characters are followed by 13 zeros up to size 16: the whole given size is filled, not
    // just terminated.
    EXPECT_EQ(std::string(buffer, 16), "x9Z" + std::string(13, '\0'));
    EXPECT_EQ(std::string(buffer + 16, 8), std::string(8, 'g'));
}

TEST_F(ScrambledProfileTest, NullKeyListsThePlainKeyNames) {
    const std::string file =
        WriteScrambled("list.ini", {{"S", "Alpha", "1"}, {"S", "beta", "2"}, {"S", "Port03", "3"}});
    char buffer[64];
    std::memset(buffer, 'g', sizeof buffer);
    // The explicit length is needed because the text holds NULs: 5 + 4 + 6 characters, one NUL
    // after each name and one closing the list make 19. The reader returns 18, leaving out the
    // closing NUL.
    const std::string list("Alpha\0beta\0Port03\0\0", 19);
    EXPECT_EQ(AuSrvcGetPrivateProfileString("S", nullptr, "", buffer, sizeof buffer, file.c_str()),
              18u);
    EXPECT_EQ(std::string(buffer, list.size()), list);
    EXPECT_EQ(std::string(buffer + list.size(), sizeof buffer - list.size()),
              std::string(sizeof buffer - list.size(), '\0'));
}

// A key list cut to a small buffer, from a plain and from a scrambled file. The platform
// gives size - 2: the names that fit, the last one cut, and a terminator at size - 2;
// Windows writes a second one at size - 1, where Wine 8 leaves the byte as it was
// (measured: "Alph\0" and then the old byte, for a size of 6). A plain file's list is the
// platform's, so only what both give is checked for it. A scrambled file's list is cut by
// the library and zero-filled to the size, the same on both. A size that holds the whole
// list but its last terminator is left out: there the two differ in the count too.
TEST_F(ScrambledProfileTest, NullKeyListCutToASmallBuffer) {
    const std::vector<ProfileEntry> entries = {{"S", "Alpha", "1"},
                                               {"S", "beta", "2"},
                                               {"S", "Port03", "3"}};
    const std::string plain = File("plain-list.ini");
    WritePlain(plain, entries);
    const std::string scrambled = WriteScrambled("cut-list.ini", entries);
    const std::string list("Alpha\0beta\0Port03\0\0", 19);
    for (uint32_t size = 3; size + 1 < list.size(); ++size) {
        SCOPED_TRACE(size);
        char buffer[24];
        std::memset(buffer, 'g', sizeof buffer);
        EXPECT_EQ(AuSrvcGetPrivateProfileString("S", nullptr, "", buffer, size, plain.c_str()),
                  size - 2);
        EXPECT_EQ(std::string(buffer, size - 1), list.substr(0, size - 2) + '\0');
        EXPECT_EQ(std::string(buffer + size, sizeof buffer - size),
                  std::string(sizeof buffer - size, 'g'));

        std::memset(buffer, 'g', sizeof buffer);
        const uint32_t n =
            AuSrvcGetPrivateProfileString("S", nullptr, "", buffer, size, scrambled.c_str());
        EXPECT_LT(n, size);
        EXPECT_EQ(std::string(buffer, n), list.substr(0, n));
        EXPECT_EQ(std::string(buffer + n, size - n), std::string(size - n, '\0'));
        EXPECT_EQ(std::string(buffer + size, sizeof buffer - size),
                  std::string(sizeof buffer - size, 'g'));
    }
}

// An absent key gives the default cut to the buffer, also for buffers too small for the
// absence text itself; a stored value that merely begins like it is read; size 0 writes
// nothing.
TEST_F(ScrambledProfileTest, AbsentKeysAndSmallBuffers) {
    // Scrambling turns this value into the text "NONEs" in the file. At size 5 the stored text cut
    // to the buffer would be exactly "NONE", so a reader that judged absence from the cut text
    // would wrongly return the default.
    const std::string noneLike = Plain("NONEs");
    const std::string file =
        WriteScrambled("small.ini", {{"S", "Key", "value"}, {"S", "NoneLike", noneLike}});
    // The size counts the terminator: "twelve chars" has 12 characters, so size 13 holds it whole
    // and size 8 keeps 7, including the space. The "NONE" fallback must come back as given, not
    // decoded, and a null fallback acts as an empty string.
    const struct {
        const char* key;
        const char* fallback;
        uint32_t size;
        std::string expected;
    } cases[] = {
        {"Absent", "twelve chars", 8, "twelve "},
        {"Absent", "twelve chars", 13, "twelve chars"},
        {"Absent", "NONE", 16, "NONE"},
        {"Absent", "default", 4, "def"},
        {"Absent", "default", 2, "d"},
        {"Absent", "default", 1, ""},
        {"Absent", nullptr, 8, ""},
        {"Key", "default", 4, "val"},
        {"Key", "default", 1, ""},
        {"Key", "default", 6, "value"},
        {"NoneLike", "default", 2, noneLike.substr(0, 1)},
        {"NoneLike", "default", 5, noneLike.substr(0, 4)},
        {"NoneLike", "default", 9, noneLike},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.size));
        char buffer[24];
        std::memset(buffer, 'g', sizeof buffer);
        uint32_t n =
            AuSrvcGetPrivateProfileString("S", c.key, c.fallback, buffer, c.size, file.c_str());
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(std::string(buffer), c.expected);
        // The first byte past the given size. The largest size is 16, so the index stays inside
        // the 24-byte buffer.
        EXPECT_EQ(buffer[c.size], 'g');
    }
    // With size 0 not even a terminator may be written, so the first byte has to survive.
    char untouched[4] = {'g', 'g', 'g', 'g'};
    EXPECT_EQ(AuSrvcGetPrivateProfileString("S", "Key", "default", untouched, 0, file.c_str()), 0u);
    EXPECT_EQ(untouched[0], 'g');
}

// Names the scrambled readers cannot hold give the default instead of overflowing.
TEST_F(ScrambledProfileTest, NullAndOverlongNamesGiveTheDefault) {
    // 255 characters is the longest name accepted.
    const std::string longest(255, 'k');
    const std::string file = WriteScrambled("names.ini", {{"S", longest, "255"}, {"S", "K", "1"}});
    // One character over the limit. If a reader cut this name to 255 characters it would find the
    // entry above and return 255, so getting the default proves the name is refused, not
    // shortened.
    const std::string tooLong(256, 'k');
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", longest.c_str(), -1, file.c_str()), 255);
    EXPECT_EQ(ReadString("S", longest.c_str(), file), "255");

    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", tooLong.c_str(), -1, file.c_str()), -1);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt(tooLong.c_str(), "K", -1, file.c_str()), -1);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt(nullptr, "K", -1, file.c_str()), -1);
    // A null key gives the integer reader's default, whereas for the string reader it asks for the
    // list of keys.
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", nullptr, -1, file.c_str()), -1);
    EXPECT_EQ(ReadString("S", tooLong.c_str(), file), "(default)");
    EXPECT_EQ(ReadString(tooLong.c_str(), "K", file), "(default)");
    EXPECT_EQ(ReadString(nullptr, "K", file), "(default)");
    EXPECT_EQ(ReadString(nullptr, "K", file, nullptr), "");
}

// Only the scrambled marker entry with exactly the scrambled "0x0200" marks a file.
TEST_F(ScrambledProfileTest, OnlyTheExactScrambledMarkerCounts) {
    const std::string section = Stored("SSDATA");
    const std::string key = Stored("VERSION");
    // Each failing row departs from the first in its names or its value. "longer value" keeps the
    // full marker text and adds a character, which a prefix comparison would accept.
    const struct {
        const char* what;
        std::string section;
        std::string key;
        std::string value;
        bool scrambled;
    } cases[] = {
        {"scrambled marker", section, key, Stored("0x0200"), true},
        {"plain marker", "SSDATA", "VERSION", "0x0200", false},
        {"plain value", section, key, "0x0200", false},
        {"other value", section, key, Stored("0x0201"), false},
        {"longer value", section, key, Stored("0x0200") + "0", false},
        {"plain names", "SSDATA", "VERSION", Stored("0x0200"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = File(std::string(c.what) + ".ini");
        // The file holds one entry under plain names and one under scrambled names. Whichever way
        // the file is read, exactly one of the two lookups succeeds, so the pair shows which mode
        // was chosen.
        WritePlain(file, {{"Plain", "Key", "plain"},
                          {c.section, c.key, c.value},
                          {Stored("Stored"), Stored("Key"), Stored("decoded")}});
        EXPECT_EQ(ReadString("Plain", "Key", file), c.scrambled ? "(default)" : "plain");
        EXPECT_EQ(ReadString("Stored", "Key", file), c.scrambled ? "decoded" : "(default)");
    }
}

// Writers store plain text, which the readers of a scrambled file never see: every writer
// refuses a file that carries the marker with 0 and leaves it as it was, attributes
// included. Data blocks are always read plain.
TEST_F(ScrambledProfileTest, WritersRefuseAScrambledFile) {
    const std::string file = WriteScrambled("writes.ini", {{"S", "Old", "1"}});
    const unsigned char block[] = {9, 8, 7, 0, 255};
    // Written through the Windows call because the library's own writer refuses this file. It has
    // to come before the file is made read-only.
    ASSERT_NE(WritePrivateProfileStructA("S", "Block", const_cast<unsigned char*>(block),
                                         sizeof block, file.c_str()),
              0);
    // A writer that cleared the read-only flag before noticing the marker would be caught by the
    // attribute check below.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = testing_support::ReadFileBytes(file);
    const DWORD attributes = GetFileAttributesA(file.c_str());
    const char* f = file.c_str();

    EXPECT_EQ(AuSrvcWritePrivateProfileString("S", "Fresh", "text", f), 0);
    // A null value asks for the key to be deleted, which counts as a write and is refused too.
    EXPECT_EQ(AuSrvcWritePrivateProfileString("S", "Old", nullptr, f), 0);
    EXPECT_EQ(AuSrvcWritePrivateProfileInt("S", "Number", 5, f), 0);
    EXPECT_EQ(AuSrvcWritePrivateProfileStruct("S", "Other", block, sizeof block, f), 0);
    // Three nulls make Windows flush its cached profile data, so a pending write would reach the
    // file before the bytes are compared.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, f);
    EXPECT_EQ(testing_support::ReadFileBytes(file), before);
    EXPECT_EQ(GetFileAttributesA(f), attributes);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", "Old", -1, f), 1);

    unsigned char back[sizeof block] = {};
    EXPECT_NE(AuSrvcGetPrivateProfileStruct("S", "Block", back, sizeof back, f), 0);
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);

    // The default profile's writers too.
    const std::string defaults = UseDefaultProfileHere();
    ASSERT_TRUE(CopyFileA(file.c_str(), defaults.c_str(), FALSE));
    // CopyFileA carries the read-only attribute over. Without clearing it, the writes below could
    // fail for that reason and prove nothing about the marker.
    ASSERT_TRUE(SetFileAttributesA(defaults.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(AuSrvcWriteProfileString("S", "Fresh", "text"), 0);
    // A null key asks for the whole section to be deleted.
    EXPECT_EQ(AuSrvcWriteProfileString("S", nullptr, nullptr), 0);
    EXPECT_EQ(AuSrvcWriteProfileInt("S", "Number", 5), 0);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, defaults.c_str());
    EXPECT_EQ(testing_support::ReadFileBytes(defaults), before);
    EXPECT_EQ(AuSrvcGetProfileInt("S", "Old", -1), 1);

    // Once unscrambled by the tool, the same file takes writes.
    const std::string plain = File("writes.plain.ini");
    ASSERT_TRUE(SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL));
    ASSERT_EQ(testing_support::RunProfileTool({"unscramble", file, plain}).exitCode, 0u);
    EXPECT_NE(AuSrvcWritePrivateProfileInt("S", "Number", 5, plain.c_str()), 0);
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("S", "Number", -1, plain.c_str()), 5);
}

// Numbered names keep their numbers apart in a scrambled file: each of Tray00 ... Tray99,
// as a key and as a section, reads back its own value.
TEST_F(ScrambledProfileTest, EveryTwoDigitNumberedNameReadsItsOwnValue) {
    std::vector<ProfileEntry> entries;
    for (int n = 0; n < 100; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Tray%02d", n);
        // Values differ for every number, so two names that collided in the file would show as a
        // wrong value. For n = 7 the key Tray07 holds 1007 and the section Tray07 holds Size=A7.
        entries.push_back({"Trays", name, std::to_string(1000 + n)});
        entries.push_back({name, "Size", "A" + std::to_string(n)});
    }
    const std::string file = WriteScrambled("trays.ini", entries);
    // AuSrvcGetProfileStringEx takes no file name, so the same entries must also stand in the
    // default profile.
    const std::string defaults = UseDefaultProfileHere();
    ASSERT_TRUE(CopyFileA(file.c_str(), defaults.c_str(), FALSE));
    for (int n = 0; n < 100; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("Trays", "Tray", n, -1, file.c_str()), 1000 + n);
        char buffer[16];
        const std::string size = "A" + std::to_string(n);
        EXPECT_EQ(AuSrvcGetProfileStringEx("Tray", n, "Size", "", buffer, sizeof buffer),
                  size.size());
        EXPECT_EQ(std::string(buffer), size);
    }
}

// A name matches only in the letter case in which it was stored.
TEST_F(ScrambledProfileTest, NamesMatchOnlyInTheirStoredCase) {
    const std::string file = WriteScrambled("case.ini", {{"Ports", "Port03", "usb"}});
    EXPECT_EQ(ReadString("Ports", "Port03", file), "usb");
    // Changing a letter's case changes its stored byte to something other than the case partner,
    // so these names differ in the file even when compared without regard to case.
    for (const char* key : {"PORT03", "port03", "pORT03"}) {
        EXPECT_EQ(ReadString("Ports", key, file), "(default)") << key;
    }
    EXPECT_EQ(ReadString("PORTS", "Port03", file), "(default)");
}

// Every reader of the default profile and the numbered readers read it scrambled too.
TEST_F(ScrambledProfileTest, DefaultProfileAndNumberedNames) {
    const std::string defaults = UseDefaultProfileHere();
    const std::string made = WriteScrambled("made.ini", {{"Main", "Count", "-42"},
                                                         {"Port07", "Speed", "9600"},
                                                         {"Trays", "Tray00", "A4"}});
    ASSERT_TRUE(CopyFileA(made.c_str(), defaults.c_str(), FALSE));
    char buffer[16];

    EXPECT_EQ(AuSrvcGetProfileInt("Main", "Count", 0), -42);
    EXPECT_EQ(AuSrvcGetProfileString("Main", "Count", "", buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "-42");
    // The Ex readers number the section: "Port" and 7 give section Port07, in which Speed is the
    // key.
    EXPECT_EQ(AuSrvcGetProfileIntEx("Port", 7, "Speed", 0), 9600);
    EXPECT_EQ(AuSrvcGetProfileStringEx("Port", 7, "Speed", "", buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "9600");
    // The Cf readers number the key instead: "Tray" and 0 give key Tray00 in section Trays.
    EXPECT_EQ(AuSrvcGetPrivateProfileStringCf("Trays", "Tray", 0, "", buffer, sizeof buffer,
                                              made.c_str()),
              2u);
    EXPECT_STREQ(buffer, "A4");
    // Number 1 means Tray01, which the file does not hold, so the default comes back.
    EXPECT_EQ(AuSrvcGetPrivateProfileIntCf("Trays", "Tray", 1, -5, made.c_str()), -5);
}
