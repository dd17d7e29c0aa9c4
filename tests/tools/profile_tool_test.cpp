// The profile tool, run as its own process: conversions in both directions, printing,
// single values through the DLL, and how it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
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
using testing_support::WriteFileBytes;

namespace {

using Entries = std::map<std::string, std::map<std::string, std::string>>;

// Splits a list of names that end in NUL, as the profile calls return it. "A\0B\0" gives A and B:
// after B the start equals the size and the loop ends. An empty name, two NULs in a row or one at
// the front, is kept as "", which a key line such as "=value" needs. An empty list gives no names.
std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\0', start);
        // The last name may come without its NUL, because the returned count need not cover it.
        // The rest of the list is then taken as one name.
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Every section, key and value as the platform reads them, nothing unscrambled.
Entries ReadEntries(const std::string& file) {
    Entries entries;
    // One buffer serves the section list, the key lists and the values. That works because Names
    // copies a list into strings of its own before the next call overwrites the buffer.
    std::vector<char> buffer(1 << 16);
    DWORD n = GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()),
                                             file.c_str());
    for (const std::string& section : Names(std::string(buffer.data(), n))) {
        // A null key asks the platform for the section's key names instead of a value, again as a
        // list separated by NULs.
        n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), file.c_str());
        // Indexing creates the section even when it has no keys, so an empty section still counts
        // when two results are compared.
        auto& keys = entries[section];
        for (const std::string& key : Names(std::string(buffer.data(), n))) {
            n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), file.c_str());
            keys[key] = std::string(buffer.data(), n);
        }
    }
    return entries;
}

// Maps a stored name or value back to plain text byte by byte, so the length stays the same. The
// index goes through unsigned char because a plain char above 0x7F could be negative and would
// index before the table.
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
        // The outer quotes in these values belong to the file, not to the value: the platform
        // strips one matching pair when it reads. Spaced therefore reads as "  both ends  " with
        // its blanks, Quoted keeps its inner pair, and Single keeps the single quotes that would
        // otherwise be stripped themselves.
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

// Checks the scrambled file from both sides. The first loop goes from the plain entries to the
// DLL's reading, so nothing may be lost. The second goes from the raw stored entries back to the
// plain ones, so nothing may be added except the marker's section.
TEST_F(ProfileToolTest, ScrambledFileReadsBackThroughTheDll) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    const std::string before = ReadFileBytes(plain);
    ToolRun run = RunProfileTool({"scramble", plain, scrambled});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(ReadFileBytes(plain), before);

    const Entries expected = ReadEntries(plain);
    // Makes sure that the sample really exercises quoting: the expected values come from the
    // platform's reading, already without the outer quotes.
    EXPECT_EQ(expected.at("Main").at("Spaced"), "  both ends  ");
    std::vector<char> buffer(1 << 14);
    for (const auto& [section, keys] : expected) {
        for (const auto& [key, value] : keys) {
            SCOPED_TRACE(section + " / " + key);
            uint32_t n =
                AuSrvcGetPrivateProfileString(section.c_str(), key.c_str(), "(absent)",
                                              buffer.data(), static_cast<uint32_t>(buffer.size()),
                                              scrambled.c_str());
            EXPECT_EQ(std::string(buffer.data(), n), value);
            // The same names looked up without unscrambling must find nothing, which shows that
            // the names are scrambled as well as the values.
            EXPECT_EQ(ReadRaw(scrambled, section.c_str(), key.c_str()), "(absent)");
        }
    }
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Main", "Count", -1, scrambled.c_str()), 42);
    // Every name and value is stored scrambled, the marker beside them.
    const Entries stored = ReadEntries(scrambled);
    // The one extra section is the marker's.
    EXPECT_EQ(stored.size(), expected.size() + 1);
    for (const auto& [section, keys] : stored) {
        EXPECT_EQ(expected.count(section), 0u) << section;
        for (const auto& [key, value] : keys) {
            // The marker's section name is stored scrambled too, so it is recognised after
            // decoding. It has to be skipped because the plain file has no such section and the
            // lookup below would throw.
            if (Decoded(section) == "SSDATA") continue;
            // at() throws for a stored name that decodes to nothing in the plain file, so a stray
            // section or key fails the test as surely as a wrong value does.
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
    // Compares what the platform reads, not the bytes, so the layout of the file given back may
    // differ from the original.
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
    // rfind with position 0 can match only at the start, so this is a prefix test. It fixes the
    // order of the first entries and the CRLF line ends.
    EXPECT_EQ(fromPlain.out.rfind("[Main]\r\nCount=42\r\nName=Printer 7\r\n", 0), 0u)
        << fromPlain.out;
    // The quotes have to be printed again: without them a reader of the dump would trim the blanks
    // at both ends of the value.
    EXPECT_NE(fromPlain.out.find("Spaced=\"  both ends  \"\r\n"), std::string::npos);
    EXPECT_EQ(fromScrambled.out, "; scrambled profile\r\n" + fromPlain.out);

    const std::string printed = File("printed.ini");
    HANDLE h = CreateFileA(printed.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, fromPlain.out.data(), static_cast<DWORD>(fromPlain.out.size()),
                          &written, nullptr));
    // The file was opened with no sharing, so the platform could not read it below while this
    // handle is still open.
    CloseHandle(h);
    EXPECT_EQ(ReadEntries(printed), ReadEntries(plain));
}

// The exit code and the output together tell an empty value from a missing key: Empty gives 0 and
// a bare line end, Missing gives 1 and no output, with the reason on the error stream.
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
        // Only in a scrambled file does a name depend on its letter case, and only there
        // does the message say so.
        const bool isScrambled = file == scrambled;
        EXPECT_EQ(run.err.find("letter case") != std::string::npos, isScrambled) << run.err;
        // Both names exist, but in other letter cases. The platform ignores case in the plain file
        // and finds 42. In the scrambled file a change of case changes the stored bytes, so the
        // lookup fails and the message has to explain why.
        run = RunProfileTool({"get", file, "MAIN", "count"});
        EXPECT_EQ(run.exitCode, isScrambled ? 1u : 0u) << run.err;
        EXPECT_EQ(run.out, isScrambled ? "" : "42\r\n");
        if (isScrambled) {
            EXPECT_NE(run.err.find("no key 'count' in section [MAIN] (a scrambled profile matches "
                                   "names only in the letter case in which they were stored)"),
                      std::string::npos)
                << run.err;
        }
    }
    // The value has 5003 characters, so the tool has to enlarge its first buffer. A value cut
    // short would differ at the "end" that closes it.
    ToolRun run = RunProfileTool({"get", scrambled, "Trays", "Long"});
    EXPECT_EQ(run.out, std::string(5000, 'v') + "end\r\n");
}

// Wrong usage says what is wrong on one line that points to --help; --help prints the
// whole text on standard output.
TEST_F(ProfileToolTest, WrongUsageExitsWithTwoAndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"bogus", "--strict"},
        {"scramble"},
        {"scramble", "a"},
        {"scramble", "--strict", "a"},
        {"scramble", "--strictly", "a", "b"},
        {"unscramble", "a", "b", "c"},
        {"dump"},
        {"dump", "a", "b"},
        {"dump", "--strict", "a"},
        {"get", "f", "s"},
        {"get", "f", "s", "k", "x"},
        {"get", "--strict", "f", "s", "k"},
        {"--version", "--strict"},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const std::string& a : arguments) joined += " " + a;
        SCOPED_TRACE(joined);
        ToolRun run = RunProfileTool(arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("ausrvc-profile: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() < 2 ? 0 : run.err.size() - 2), "\r\n") << run.err;
        EXPECT_NE(run.err.find("ausrvc-profile --help"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
    }
    ToolRun help = RunProfileTool({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_EQ(help.out.rfind("usage: ausrvc-profile", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  scramble [--strict] IN OUT\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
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
        {{"get", dir_.Path(), "S", "K"}, "is a directory"},
        {{"dump", dir_.Path()}, "is a directory"},
        {{"scramble", dir_.Path(), File("out.ini")}, "is a directory"},
        {{"scramble", scrambled, File("out.ini")}, "already scrambled"},
        {{"unscramble", plain, File("out.ini")}, "not a scrambled profile"},
        {{"scramble", plain, plain}, "would replace the input"},
        {{"scramble", plain, upper}, "would replace the input"},
        {{"scramble", plain, dir_.Path() + "\\.\\plain.ini"}, "would replace the input"},
        {{"scramble", plain, File("no-dir\\out.ini")},
         "the folder " + File("no-dir\\") + " does not exist"},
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

    EXPECT_EQ(testing_support::FirstMatch(File("*.tmp")), "");
}

// Replacing OUT fails after the temporary file was written beside it: OUT held open
// without sharing refuses the move. The run exits with 1 and says why, OUT keeps its
// bytes, and the temporary file is gone.
TEST_F(ProfileToolTest, FailedReplaceLeavesNoTemporaryFile) {
    const std::string plain = WriteSample("plain.ini");
    const std::string out = File("out.ini");
    WritePlain(out, {{"Old", "Key", "old"}});
    const std::string outBytes = ReadFileBytes(out);
    HANDLE held = CreateFileA(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ToolRun run = RunProfileTool({"scramble", plain, out});
    CloseHandle(held);
    EXPECT_EQ(run.exitCode, 1u);
    // After any warnings about the input's values, the line that says why OUT stayed.
    EXPECT_NE(run.err.find("ausrvc-profile: " + out + ": "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(out), outBytes);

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
    // The two characters must differ even when case is ignored. Otherwise the platform would
    // already take the two names for one in the plain file, and there would be no collision for
    // the tool to refuse.
    ASSERT_NE(toupper(p), toupper(q));
    // The absent case takes its value by decoding NONE, which gives the plain text whose stored
    // form is the word NONE. The test goes through the table instead of spelling that text out.
    const struct {
        const char* what;
        std::vector<ProfileEntry> entries;
        const char* message;
    } cases[] = {
        {"keys",
         {{"S", std::string("Key") + p, "1"}, {"S", std::string("Key") + q, "2"}},
         "would become one key"},
        {"sections",
         {{std::string("Sec") + p, "K", "1"}, {std::string("Sec") + q, "K", "2"}},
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
    // The count returned is the length of "new" without its terminator.
    EXPECT_EQ(AuSrvcGetPrivateProfileString("New", "Key", "", buffer, sizeof buffer, out.c_str()),
              3u);
    EXPECT_EQ(ReadRaw(out, "Old", "Key"), "(absent)");
    // Runs the other direction onto a file that also exists already, so replacement is checked for
    // unscramble too. The exact comparison below would show the marker's section if it were
    // carried over.
    ASSERT_EQ(RunProfileTool({"unscramble", out, plain}).exitCode, 0u);
    EXPECT_EQ(ReadEntries(plain), (Entries{{"New", {{"Key", "new"}}}}));
}

namespace {

// Every section and key name that a raw text mentions, found by a loose reading of its
// lines (comment lines left out): probing all of them in every section catches entries
// that appear or vanish.
void NamesIn(const std::string& text, std::set<std::string>& sections,
             std::set<std::string>& keys) {
    auto trim = [](std::string t) {
        const char* space = " \t";
        size_t first = t.find_first_not_of(space);
        if (first == std::string::npos) return std::string();
        return t.substr(first, t.find_last_not_of(space) - first + 1);
    };
    size_t start = 0;
    while (start < text.size()) {
        // Stops at either character of a CRLF, so "[S]\r\nK=v" gives "[S]", an empty line and
        // "K=v". The empty line matches neither branch below.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
            sections.insert(line.substr(1, line.find(']') - 1));
        } else if (line.find('=') != std::string::npos && line[0] != ';') {
            // A line such as "=anonymous" adds the empty name, so keys without a name are probed
            // as well.
            keys.insert(trim(line.substr(0, line.find('='))));
        }
    }
}

// The leading control character keeps this default apart from an empty value and from a value that
// happens to read "(absent)". The texts that make the round trip do not contain it.
const char kAbsent[] = "\x01(absent)";

// What the DLL reads: a value (or the key list, for a null key), kAbsent for none.
std::string DllRead(const std::string& file, const std::string& section, const char* key) {
    std::vector<char> buffer(1 << 14);
    uint32_t n = AuSrvcGetPrivateProfileString(section.c_str(), key, kAbsent, buffer.data(),
                                               static_cast<uint32_t>(buffer.size()), file.c_str());
    return std::string(buffer.data(), n);
}

// The names of a list that the platform reaches: each once, in the letter case of its
// first appearance.
std::vector<std::string> Reached(const std::vector<std::string>& names) {
    // Keeps the first spelling and drops later ones that differ only in case: K, K, k, L becomes
    // K, L. The platform answers with the first match, so the later entries cannot be reached by
    // name.
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        bool seen = false;
        for (const std::string& k : kept) seen = seen || _stricmp(k.c_str(), name.c_str()) == 0;
        if (!seen) kept.push_back(name);
    }
    return kept;
}

std::vector<std::string> KeyList(const std::string& file, const std::string& section) {
    const std::string list = DllRead(file, section, nullptr);
    // The marker for an absent list is passed on as a single element, so a section that is not
    // found stays distinct from one whose key list is empty.
    return list == kAbsent ? std::vector<std::string>{kAbsent} : Reached(Names(list));
}

std::vector<std::string> SectionList(const std::string& file) {
    std::vector<char> buffer(1 << 16);
    DWORD n = GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()),
                                             file.c_str());
    return Reached(Names(std::string(buffer.data(), n)));
}

}  // namespace

// scramble, then unscramble: every key the DLL reads in the input, section "" included,
// reads the same from the scrambled file and from the file given back, and nothing else
// appears; what the scrambled form cannot carry is refused with a message and no output.
TEST_F(ProfileToolTest, RoundTripKeepsEveryEntryTheDllReads) {
    std::string binary(3072, '\0');
    uint32_t seed = 12345;
    for (char& c : binary) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    const std::string n255(255, 'n');
    const std::string n256(256, 'n');
    const struct {
        const char* what;
        std::string text;
        const char* refusal;  // null: the round trip must succeed
        bool notText;         // refused by dump and get too
    } cases[] = {
        {"comments",
         "; first\r\n[Main]\r\n; inside\r\nA=1\r\n;B=2\r\n# hash\r\nC=three ; not a comment\r\n",
         nullptr, false},
        {"blank lines", "\r\n\r\n[S]\r\n\r\nK=v\r\n\r\n\r\n[T]\r\n\r\nL=w\r\n\r\n", nullptr, false},
        {"LF line ends", "[S]\nK=v\nSpaced =  padded  \nEmpty=\n[T]\nL=\"quoted\"\n", nullptr,
         false},
        {"duplicate keys", "[S]\r\nK=first\r\nK=second\r\nk=third\r\nL=1\r\n", nullptr, false},
        {"repeated sections",
         "[A]\r\nk=1\r\n[B]\r\nb=2\r\n[A]\r\nj=3\r\nk=4\r\n[a]\r\nm=5\r\n[B]\r\nb=6\r\n", nullptr,
         false},
        {"keys before any section", "top=1\r\nTop2= two \r\n=anonymous\r\n[S]\r\nK=v\r\n", nullptr,
         false},
        {"only keys before any section", "top=1\r\nNext=2\r\n", nullptr, false},
        {"a key with no name first", "=value\r\nTop=1\r\n[S]\r\n=value\r\nK=1\r\n[T]\r\nJ=2\r\n",
         nullptr, false},
        {"a key with no name first, one section", "[S]\r\n=value\r\nK=1\r\n", nullptr, false},
        {"values edged with white space other than blanks",
         "[S]\r\nV=\"\vx\"\r\nF=\"\fx\f\"\r\nZ=\"x\x1A\"\r\nC=\"\x01x\"\r\n", nullptr, false},
        {"lines that only look like sections",
         "[A]\r\nk=1\r\n[Open\r\nafter=2\r\n[D=3\r\n[B] =4\r\nb=5\r\n", nullptr, false},
        {"the marker's section in other letter cases",
         "[ssdata]\r\nx=1\r\n[S]\r\nk=v\r\n[SsData]\r\ny=2\r\n", nullptr, false},
        {"names of 255", "[" + n255 + "]\r\nK=section\r\n[S]\r\n" + n255 + "=key\r\n", nullptr,
         false},
        {"key name of 256", "[S]\r\nK=1\r\n" + n256 + "=key\r\n", "has 256 characters", false},
        {"section name of 256", "[S]\r\nK=1\r\n[" + n256 + "]\r\nK=2\r\n", "has 256 characters",
         false},
        {"byte-order mark", "\xEF\xBB\xBF[S]\r\nK=\xC5\x82\xE4\xB8\xAD\r\n", "byte-order mark",
         true},
        {"binary", binary, "NUL bytes", true},
        {"plain text", "Just a note,\r\nwith no section in it.\r\n", "no section and no entry",
         true},
        {"empty sections", "[A]\r\n[B]\r\n", "no entry found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = File(std::string(c.what) + ".ini");
        const std::string stored = File(std::string(c.what) + ".scr");
        const std::string back = File(std::string(c.what) + ".back");
        ASSERT_TRUE(WriteFileBytes(in, c.text));
        ToolRun run = RunProfileTool({"scramble", in, stored});
        if (c.refusal) {
            EXPECT_EQ(run.exitCode, 1u);
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            EXPECT_FALSE(testing_support::FileExists(stored));
            if (c.notText) {
                for (const std::vector<std::string>& arguments :
                     {std::vector<std::string>{"dump", in}, {"get", in, "S", "K"}}) {
                    run = RunProfileTool(arguments);
                    EXPECT_EQ(run.exitCode, 1u) << arguments[0];
                    EXPECT_EQ(run.out, "") << arguments[0];
                    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
                }
            }
            continue;
        }
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        run = RunProfileTool({"unscramble", stored, back});
        ASSERT_EQ(run.exitCode, 0u) << run.err;

        // The plain file given back reads as the input under every name the text mentions,
        // in any letter case; the scrambled one under the names as they are listed (its
        // names match only in their stored case).
        std::set<std::string> sections{""};
        std::set<std::string> keys;
        NamesIn(c.text, sections, keys);
        const std::vector<std::string> listed = SectionList(in);
        EXPECT_EQ(SectionList(back), listed);
        std::vector<std::string> canonical{""};
        canonical.insert(canonical.end(), listed.begin(), listed.end());
        sections.insert(listed.begin(), listed.end());
        for (const std::string& section : sections) {
            const bool isListed =
                std::find(canonical.begin(), canonical.end(), section) != canonical.end();
            const std::vector<std::string> list = KeyList(in, section);
            EXPECT_EQ(KeyList(back, section), list) << "[" << section << "]";
            if (isListed) {
                EXPECT_EQ(KeyList(stored, section), list) << "[" << section << "]";
            }
            std::set<std::string> probed = keys;
            probed.insert(list.begin(), list.end());
            for (const std::string& key : probed) {
                const std::string value = DllRead(in, section, key.c_str());
                EXPECT_EQ(DllRead(back, section, key.c_str()), value)
                    << "[" << section << "] " << key;
                const bool keyListed = std::find(list.begin(), list.end(), key) != list.end();
                if (isListed && keyListed) {
                    EXPECT_EQ(DllRead(stored, section, key.c_str()), value)
                        << "[" << section << "] " << key;
                }
            }
        }
    }
}

// What no reader reaches is dropped, and one line on standard error counts it by kind with
// the first line of each; --strict refuses instead and leaves OUT as it was. Each key line
// that is lost has a value "lostN" and each kept one "keptN": the DLL reads no "lost" value
// from the input under any name the text spells, and the output holds every "kept" one.
TEST_F(ProfileToolTest, DropsAreCountedByKindAndLine) {
    const struct {
        const char* what;
        std::string text;
        const char* summary;  // "": nothing dropped
    } cases[] = {
        {"layout only", "\r\n[S]\r\n  K = kept1  \r\n\r\nQ=\"  kept2 \"\n[T]\rL=kept3\r\n\x1A\r\n",
         ""},
        {"comments", "; one\r\n[S]\r\nK=kept1\r\n  ;two=2\r\n", "2 comments (first on line 1)"},
        {"lines without '='", "[S]\r\nK=kept1\r\njust words\r\n# hash\r\n[Open\r\nL=kept2\r\n",
         "3 lines without '=' (first on line 3)"},
        {"text after ']'", "[S] ; note\r\nK=kept1\r\n[T]x\r\nL=kept2\r\n",
         "2 section lines with text after ']' (first on line 1)"},
        {"repeated sections",
         "[General]\r\nPort=kept1\r\n[Other]\r\nA=kept2\r\n[GENERAL]\r\nPort=lost1\r\n"
         "Speed=lost2\r\n; a comment there\r\n[general]\r\n",
         "1 comment (line 8), 2 repeated sections with 2 keys (first on line 5)"},
        {"a repeated section \"\"",
         "Top=kept1\r\n[]\r\nTop=lost1\r\nNew=lost2\r\n[S]\r\nK=kept2\r\n",
         "1 repeated section with 2 keys (line 2)"},
        {"repeated keys",
         "[S]\r\nPort=kept1\r\nPORT=lost1\r\nK=kept2\r\nport=lost2\r\n=kept3\r\n=lost3\r\n[T]\r\n"
         "Port=kept4\r\n",
         "3 repeated keys (first on line 3)"},
        {"every kind",
         "; top\r\nTop=kept1\r\n[A] ; note\r\nk=kept2\r\nwords\r\n[B]\r\nb=kept3\r\n[a]\r\n"
         "k=lost1\r\n[B]\r\nB=lost2\r\nK=lost3\r\n[C]\r\nc=kept4\r\nC=lost4\r\n",
         "1 comment (line 1), 1 line without '=' (line 5), 1 section line with text after ']' "
         "(line 3), 2 repeated sections with 3 keys (first on line 8), 1 repeated key (line 15)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = File("in.ini");
        const std::string out = File("out.ini");
        ASSERT_TRUE(WriteFileBytes(in, c.text));
        ASSERT_TRUE(WriteFileBytes(out, "[Old]\r\nKey=old\r\n"));

        // The fixture is honest: what it calls lost, the DLL does not read from the input.
        std::set<std::string> sections{""};
        std::set<std::string> keys;
        NamesIn(c.text, sections, keys);
        for (const std::string& section : sections) {
            for (const std::string& key : keys) {
                EXPECT_EQ(DllRead(in, section, key.c_str()).find("lost"), std::string::npos)
                    << "[" << section << "] " << key;
            }
        }

        const std::string outBytes = ReadFileBytes(out);
        ToolRun strict = RunProfileTool({"scramble", "--strict", in, out});
        if (*c.summary) {
            EXPECT_EQ(strict.exitCode, 1u);
            EXPECT_EQ(strict.err, "ausrvc-profile: " + in + ": would drop " + c.summary +
                                      "\r\nausrvc-profile: " + out +
                                      ": not written (--strict)\r\n");
            EXPECT_EQ(ReadFileBytes(out), outBytes);
        } else {
            EXPECT_EQ(strict.exitCode, 0u) << strict.err;
            EXPECT_EQ(strict.err, "");
        }

        ToolRun run = RunProfileTool({"scramble", in, out});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.err, *c.summary ? "ausrvc-profile: " + in + ": dropped " + c.summary + "\r\n"
                                      : std::string())
            << run.err;
        ToolRun dump = RunProfileTool({"dump", out});
        ASSERT_EQ(dump.exitCode, 0u) << dump.err;
        EXPECT_EQ(dump.out.find("lost"), std::string::npos) << dump.out;
        for (size_t n = 1; c.text.find("kept" + std::to_string(n)) != std::string::npos; ++n) {
            EXPECT_NE(dump.out.find("kept" + std::to_string(n)), std::string::npos) << n << "\n"
                                                                                    << dump.out;
        }
    }
    EXPECT_EQ(testing_support::FirstMatch(File("*.tmp")), "");
}

// unscramble counts what it drops from a scrambled file the same way.
TEST_F(ProfileToolTest, UnscrambleCountsWhatItDrops) {
    const std::string plain = WriteSample("plain.ini");
    const std::string scrambled = File("scrambled.ini");
    ASSERT_EQ(RunProfileTool({"scramble", plain, scrambled}).exitCode, 0u);
    const std::string edited = File("edited.ini");
    ASSERT_TRUE(WriteFileBytes(edited, "; edited by hand\r\njunk\r\n" + ReadFileBytes(scrambled)));
    const std::string back = File("back.ini");
    ToolRun run = RunProfileTool({"unscramble", "--strict", edited, back});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find(edited +
                           ": would drop 1 comment (line 1), 1 line without '=' (line 2)\r\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(testing_support::FileExists(back));
    run = RunProfileTool({"unscramble", edited, back});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "ausrvc-profile: " + edited +
                           ": dropped 1 comment (line 1), 1 line without '=' (line 2)\r\n");
    EXPECT_EQ(ReadEntries(back), ReadEntries(plain));
    run = RunProfileTool({"unscramble", "--strict", scrambled, back});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
}

// Every message names a file as it was given on the command line, here relative to the
// folder the tool runs in: never by its full path.
TEST_F(ProfileToolTest, MessagesNameFilesAsTyped) {
    WritePlain(File("plain.ini"), {{"S", "K", "1"}});
    ASSERT_TRUE(WriteFileBytes(File("binary.ini"), std::string("[S]\r\nK=\0\r\n", 9)));
    ASSERT_TRUE(WriteFileBytes(File("notes.txt"), "No profile here.\r\n"));
    ASSERT_TRUE(WriteFileBytes(File("comment.ini"), "; note\r\n[S]\r\nK=1\r\n"));
    ASSERT_TRUE(WriteFileBytes(File("hex.ini"), "Top=0x20\r\n[S]\r\nK=1\r\n"));
    ASSERT_TRUE(WriteFileBytes(File("marker.ini"), "[SSDATA]\r\nversion=1\r\n"));
    ASSERT_TRUE(WriteFileBytes(File("long.ini"), "[S]\r\n" + std::string(256, 'n') + "=1\r\n"));
    const struct {
        std::vector<std::string> arguments;
        DWORD exitCode;
        std::string line;  // one line of standard error
    } cases[] = {
        {{"dump", "missing.ini"}, 1, "missing.ini: no such file"},
        {{"dump", "--", "--strict"}, 1, "--strict: no such file"},
        {{"dump", "binary.ini"}, 1, "binary.ini: holds NUL bytes: not a text profile"},
        {{"get", "binary.ini", "S", "K"}, 1, "binary.ini: holds NUL bytes: not a text profile"},
        {{"get", "notes.txt", "S", "K"},
         1,
         "notes.txt: no section and no entry found: not a profile"},
        {{"get", "plain.ini", "S", "L"}, 1, "plain.ini: no key 'L' in section [S]"},
        {{"scramble", "notes.txt", "out.ini"},
         1,
         "notes.txt: no section and no entry found: not a profile"},
        {{"scramble", "plain.ini", "no-dir\\out.ini"},
         1,
         "no-dir\\out.ini: the folder no-dir\\ does not exist"},
        {{"scramble", "plain.ini", ".\\plain.ini"},
         1,
         ".\\plain.ini: the output would replace the input"},
        {{"unscramble", "plain.ini", "out.ini"}, 1, "plain.ini: not a scrambled profile"},
        {{"scramble", "marker.ini", "out.ini"},
         1,
         "marker.ini: [SSDATA] version is the scramble marker's entry"},
        {{"scramble", "long.ini", "out.ini"},
         1,
         "long.ini: key 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...' of [S] has 256 characters; a scrambled profile's names are read up to 255"},
        {{"scramble", "comment.ini", "out.ini"}, 0, "comment.ini: dropped 1 comment (line 1)"},
        {{"scramble", "--strict", "comment.ini", "strict.ini"},
         1,
         "strict.ini: not written (--strict)"},
        {{"scramble", "hex.ini", "hex.scr"},
         0,
         "hex.ini: (before any section) Top reads as 32 from the plain file but as 0 once "
         "scrambled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ToolRun run = RunProfileTool(c.arguments, dir_.Path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(("\n" + run.err).find("\nausrvc-profile: " + c.line + "\r\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(dir_.Path()), std::string::npos) << run.err;
    }
}

TEST_F(ProfileToolTest, VersionIsTheLoadedDllsVersion) {
    ToolRun run = RunProfileTool({"--version"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out.rfind(std::string("ausrvc-profile ") + AUSRVC_VERSION_STRING + "\r\n", 0), 0u)
        << run.out;
    // The folder in the line shows which DLL was loaded: it must be the one beside the test
    // program, not another found elsewhere on the search path. The leading line end makes sure
    // that the text starts a line.
    const std::string dll = std::string("\r\nausrvc.dll ") + AUSRVC_VERSION_STRING + " (" +
                            testing_support::ExeDirectory() + "ausrvc.dll)\r\n";
    EXPECT_NE(run.out.find(dll), std::string::npos) << run.out;
    EXPECT_EQ(RunProfileTool({"--version", "x"}).exitCode, 2u);
}
