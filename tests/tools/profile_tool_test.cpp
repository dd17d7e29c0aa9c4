// The profile tool, run as its own process: conversions in both directions, printing,
// single values through the DLL, and how it fails.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "config/scramble_table.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/profile_tool.h"

using testing_support::ReadFileBytes;
using testing_support::RunProfileTool;
using testing_support::ToolRun;

namespace {

using Entries = std::map<std::string, std::map<std::string, std::string>>;

std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\0', start);
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Every section, key and value as the platform reads them, nothing unscrambled.
Entries ReadEntries(const std::string& file) {
    Entries entries;
    std::vector<char> buffer(1 << 16);
    DWORD n = GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()),
                                             file.c_str());
    for (const std::string& section : Names(std::string(buffer.data(), n))) {
        n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), file.c_str());
        auto& keys = entries[section];
        for (const std::string& key : Names(std::string(buffer.data(), n))) {
            n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), file.c_str());
            keys[key] = std::string(buffer.data(), n);
        }
    }
    return entries;
}

std::string Decoded(const std::string& stored) {
    std::string plain = stored;
    for (char& c : plain) c = static_cast<char>(ausrvc::DecodeTable[static_cast<unsigned char>(c)]);
    return plain;
}

class ProfileToolTest : public ProfileFixture {
protected:
    // Names and values of every kind the format must carry: letters, digits,
    // punctuation, bytes above 0x7F, white space and quotes that need quoting, an empty
    // value, the longest scrambled name, a value longer than the tool's first buffer.
    std::string WriteSample(const std::string& name) {
        const std::string file = File(name);
        WritePlain(file, {
            {"Main", "Count", "42"},
            {"Main", "Name", "Printer 7"},
            {"Main", "Punct", "a.b-c_d;e=f[g]"},
            {"Main", "Empty", ""},
            {"Main", "Spaced", "\"  both ends  \""},
            {"Main", "Quoted", "\"\"inner quotes\"\""},
            {"Main", "Single", "\"'single'\""},
            {"Port03", "Speed", "9600"},
            {"Port03", "Caf\xe9", "na\xefve \x80\xff"},
            {"Trays", std::string(255, 'T'), "longest name"},
            {"Trays", "Long", std::string(5000, 'v') + "end"},
        });
        return file;
    }
};

}  // namespace

TEST_F(ProfileToolTest, ScrambledFileReadsBackThroughTheDll) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    const std::string before = ReadFileBytes(plain);
    ToolRun run = RunProfileTool({"scramble", plain, scrambled});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(ReadFileBytes(plain), before);

    const Entries expected = ReadEntries(plain);
    EXPECT_EQ(expected.at("Main").at("Spaced"), "  both ends  ");
    std::vector<char> buffer(1 << 14);
    for (const auto& [section, keys] : expected) {
        for (const auto& [key, value] : keys) {
            SCOPED_TRACE(section + " / " + key);
            uint32_t n = AuSrvcGetPrivateProfileString(section.c_str(), key.c_str(), "(absent)",
                                                       buffer.data(),
                                                       static_cast<uint32_t>(buffer.size()),
                                                       scrambled.c_str());
            EXPECT_EQ(std::string(buffer.data(), n), value);
            EXPECT_EQ(ReadRaw(scrambled, section.c_str(), key.c_str()), "(absent)");
        }
    }
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Main", "Count", -1, scrambled.c_str()), 42);
    // Every name and value is stored scrambled, the marker beside them.
    const Entries stored = ReadEntries(scrambled);
    EXPECT_EQ(stored.size(), expected.size() + 1);
    for (const auto& [section, keys] : stored) {
        EXPECT_EQ(expected.count(section), 0u) << section;
        for (const auto& [key, value] : keys) {
            if (Decoded(section) == "SSDATA") continue;
            EXPECT_EQ(expected.at(Decoded(section)).at(Decoded(key)), Decoded(value));
        }
    }
}

TEST_F(ProfileToolTest, UnscrambleGivesBackTheSameEntries) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    const std::string back = File("back.ini");
    ASSERT_EQ(RunProfileTool({"scramble", plain, scrambled}).exitCode, 0u);
    const std::string before = ReadFileBytes(scrambled);
    ToolRun run = RunProfileTool({"unscramble", scrambled, back});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(ReadFileBytes(scrambled), before);
    EXPECT_EQ(ReadEntries(back), ReadEntries(plain));  // the marker is gone as well
}

// dump prints the plain form of either kind, itself a valid profile.
TEST_F(ProfileToolTest, DumpPrintsBothFormsInPlain) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    ASSERT_EQ(RunProfileTool({"scramble", plain, scrambled}).exitCode, 0u);
    ToolRun fromPlain = RunProfileTool({"dump", plain});
    ToolRun fromScrambled = RunProfileTool({"dump", scrambled});
    ASSERT_EQ(fromPlain.exitCode, 0u) << fromPlain.err;
    ASSERT_EQ(fromScrambled.exitCode, 0u) << fromScrambled.err;
    EXPECT_EQ(fromPlain.out.rfind("[Main]\r\nCount=42\r\nName=Printer 7\r\n", 0), 0u)
        << fromPlain.out;
    EXPECT_NE(fromPlain.out.find("Spaced=\"  both ends  \"\r\n"), std::string::npos);
    EXPECT_EQ(fromScrambled.out, "; scrambled profile\r\n" + fromPlain.out);

    const std::string printed = File("printed.ini");
    HANDLE h = CreateFileA(printed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, fromPlain.out.data(), static_cast<DWORD>(fromPlain.out.size()),
                          &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(ReadEntries(printed), ReadEntries(plain));
}

TEST_F(ProfileToolTest, GetPrintsOneValueReadThroughTheDll) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    ASSERT_EQ(RunProfileTool({"scramble", plain, scrambled}).exitCode, 0u);
    for (const std::string& file : {plain, scrambled}) {
        ToolRun run = RunProfileTool({"get", file, "Port03", "Speed"});
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, "9600\r\n");
        run = RunProfileTool({"get", file, "Main", "Empty"});
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, "\r\n");
        run = RunProfileTool({"get", file, "Main", "Missing"});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("no key 'Missing' in section [Main]"), std::string::npos) << run.err;
    }
    ToolRun run = RunProfileTool({"get", scrambled, "Trays", "Long"});
    EXPECT_EQ(run.out, std::string(5000, 'v') + "end\r\n");
}

TEST_F(ProfileToolTest, WrongUsageExitsWithTwoAndTheUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"bogus"}, {"scramble"}, {"scramble", "a"}, {"unscramble", "a", "b", "c"},
        {"dump"}, {"dump", "a", "b"}, {"get", "f", "s"}, {"get", "f", "s", "k", "x"},
    };
    for (const auto& arguments : cases) {
        ToolRun run = RunProfileTool(arguments);
        EXPECT_EQ(run.exitCode, 2u) << arguments.size();
        EXPECT_NE(run.err.find("usage: ausrvc-profile"), std::string::npos) << run.err;
    }
    ToolRun help = RunProfileTool({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("scramble IN OUT"), std::string::npos) << help.out;
}

// Each failure exits with 1, says why, and leaves the input and any existing output as
// they were, with no temporary file left behind.
TEST_F(ProfileToolTest, FailuresExitWithOneAndChangeNothing) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    ASSERT_EQ(RunProfileTool({"scramble", plain, scrambled}).exitCode, 0u);
    const std::string locked = File("locked.ini");
    WritePlain(locked, {{"Keep", "Me", "1"}});
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string upper = plain;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"scramble", File("missing.ini"), File("out.ini")}, "no such file"},
        {{"dump", File("missing.ini")}, "no such file"},
        {{"get", dir_.Path(), "S", "K"}, "no such file"},
        {{"scramble", scrambled, File("out.ini")}, "already scrambled"},
        {{"unscramble", plain, File("out.ini")}, "not a scrambled profile"},
        {{"scramble", plain, plain}, "would replace the input"},
        {{"scramble", plain, upper}, "would replace the input"},
        {{"scramble", plain, dir_.Path() + "\\.\\plain.ini"}, "would replace the input"},
        {{"scramble", plain, File("no-dir\\out.ini")}, File("no-dir\\out.ini")},
        {{"scramble", plain, locked}, "is read-only"},
        {{"unscramble", scrambled, dir_.Path()}, "is a directory"},
    };
    const std::string plainBytes = ReadFileBytes(plain);
    const std::string scrambledBytes = ReadFileBytes(scrambled);
    const std::string lockedBytes = ReadFileBytes(locked);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        ToolRun run = RunProfileTool(c.arguments);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_EQ(run.err.rfind("ausrvc-profile: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFileBytes(plain), plainBytes);
    EXPECT_EQ(ReadFileBytes(scrambled), scrambledBytes);
    EXPECT_EQ(ReadFileBytes(locked), lockedBytes);
    EXPECT_FALSE(testing_support::FileExists(File("out.ini")));

    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(File("*.tmp").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << found.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

// The scrambled form has fewer distinct names than the plain one: names that the
// platform would take for one are refused rather than merged, and so is a value that
// would read as absent.
TEST_F(ProfileToolTest, RefusesWhatTheScrambledFormCannotHold) {
    // Two plain characters whose stored forms are the two cases of one letter.
    const char p = static_cast<char>(ausrvc::DecodeTable[static_cast<unsigned char>('Q')]);
    const char q = static_cast<char>(ausrvc::DecodeTable[static_cast<unsigned char>('q')]);
    ASSERT_NE(toupper(p), toupper(q));
    const struct {
        const char* what;
        std::vector<ProfileEntry> entries;
        const char* message;
    } cases[] = {
        {"keys", {{"S", std::string("Key") + p, "1"}, {"S", std::string("Key") + q, "2"}},
         "would become one key"},
        {"sections", {{std::string("Sec") + p, "K", "1"}, {std::string("Sec") + q, "K", "2"}},
         "would become one section"},
        {"marker", {{"SSDATA", "version", "0x0300"}}, "is the scramble marker's entry"},
        {"absent", {{"S", "K", Decoded("NONE")}}, "would read as absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plain = File(std::string(c.what) + ".ini");
        const std::string out = File(std::string(c.what) + ".out");
        WritePlain(plain, c.entries);
        ToolRun run = RunProfileTool({"scramble", plain, out});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(testing_support::FileExists(out));
    }
}

// OUT is replaced as a whole, not merged into.
TEST_F(ProfileToolTest, ExistingOutputIsReplaced) {
    const std::string plain = File("plain.ini");
    const std::string out = File("out.ini");
    WritePlain(plain, {{"New", "Key", "new"}});
    WritePlain(out, {{"Old", "Key", "old"}});
    ASSERT_EQ(RunProfileTool({"scramble", plain, out}).exitCode, 0u);
    char buffer[16];
    EXPECT_EQ(AuSrvcGetPrivateProfileString("New", "Key", "", buffer, sizeof buffer, out.c_str()),
              3u);
    EXPECT_EQ(ReadRaw(out, "Old", "Key"), "(absent)");
    ASSERT_EQ(RunProfileTool({"unscramble", out, plain}).exitCode, 0u);
    EXPECT_EQ(ReadEntries(plain), (Entries{{"New", {{"Key", "new"}}}}));
}
