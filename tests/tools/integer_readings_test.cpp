// What values read as integers through the DLL from a plain file and from the copy that the
// profile tool scrambles, pinned case by case as measured, and the tool's warning for each
// case that reads differently, compared with those real readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/profile_tool.h"

using testing_support::ReadFileBytes;
using testing_support::RunProfileTool;
using testing_support::ToolRun;
using testing_support::WriteFileBytes;

namespace {

// Two defaults that no case reads as: a reading equal to each is the default.
constexpr int32_t kFirstDefault = -7777;
constexpr int32_t kSecondDefault = -8888;

struct Reading {
    bool isDefault;
    int32_t value;
};

bool operator==(const Reading& a, const Reading& b) {
    return a.isDefault == b.isDefault && (a.isDefault || a.value == b.value);
}

std::string Shown(const Reading& r) {
    return r.isDefault ? "the caller's default" : std::to_string(r.value);
}

Reading ReadInt(const std::string& file, const std::string& key) {
    const int32_t first =
        AuSrvcGetPrivateProfileInt("Ints", key.c_str(), kFirstDefault, file.c_str());
    const int32_t second =
        AuSrvcGetPrivateProfileInt("Ints", key.c_str(), kSecondDefault, file.c_str());
    if (first == kFirstDefault && second == kSecondDefault) return {true, 0};
    EXPECT_EQ(first, second) << key;
    return {false, first};
}

const Reading kDefault{true, 0};
Reading Is(int32_t value) { return {false, value}; }

std::string Zeros(size_t n) { return std::string(n, '0'); }

// Each value as written after "kNN=" in the plain file, with what the DLL reads from it
// there and from its scrambled copy.
const struct {
    std::string written;
    Reading plain;
    Reading scrambled;
} kCases[] = {
    {"42", Is(42), Is(42)},
    {"-17", Is(-17), Is(-17)},
    // Prefixes: the platform's parse takes "0x", "0o" and "0b" in lower case only; the
    // scrambled reader's base-10 parse stops at the letter.
    {"0x10", Is(16), Is(0)},
    {"0X10", Is(0), Is(0)},
    {"0xabC", Is(2748), Is(0)},
    {"0xFFFFFFFF", Is(-1), Is(0)},
    {"0x100000000", Is(0), Is(0)},
    {"-0x10", Is(-16), Is(0)},
    {"0o17", Is(15), Is(0)},
    {"0b101", Is(5), Is(0)},
    {"0b2", Is(0), Is(0)},
    {"017", Is(17), Is(17)},
    // Overflow: the platform wraps around modulo 2^32, the scrambled reader saturates.
    {"2147483647", Is(2147483647), Is(2147483647)},
    {"2147483648", Is(INT32_MIN), Is(INT32_MAX)},
    {"4294967297", Is(1), Is(INT32_MAX)},
    {"99999999999", Is(1215752191), Is(INT32_MAX)},
    {"9223372036854775808", Is(0), Is(INT32_MAX)},
    {"-2147483648", Is(INT32_MIN), Is(INT32_MIN)},
    {"-2147483649", Is(INT32_MAX), Is(INT32_MIN)},
    {"-99999999999", Is(-1215752191), Is(INT32_MIN)},
    // Signs, spaces, what follows the digits.
    {"+5", Is(5), Is(5)},
    {"+-5", Is(0), Is(0)},
    {"--5", Is(0), Is(0)},
    {"- 5", Is(0), Is(0)},
    {"-0", Is(0), Is(0)},
    {"\"  7\"", Is(7), Is(7)},
    {"\"\t-5\"", Is(-5), Is(-5)},
    {"\"\x01"
     "5\"",
     Is(5), Is(0)},
    {"12abc", Is(12), Is(12)},
    {"12 34", Is(12), Is(12)},
    {"1e3", Is(1), Is(1)},
    {"3.9", Is(3), Is(3)},
    {"abc", Is(0), Is(0)},
    {"-", Is(0), Is(0)},
    // Empty: the platform gives the caller's default, the scrambled reader 0.
    {"", kDefault, Is(0)},
    {"\"\"", kDefault, Is(0)},
    {"\"   \"", Is(0), Is(0)},
    // Length: the platform parses the first 29 characters it read (a quoted value of 29
    // loses its last one), the scrambled reader the first 255.
    {Zeros(28) + "5", Is(5), Is(5)},
    {Zeros(29) + "5", Is(0), Is(5)},
    {"\"" + Zeros(27) + "5\"", Is(5), Is(5)},
    {"\"" + Zeros(28) + "5\"", Is(0), Is(5)},
    {Zeros(254) + "5", Is(0), Is(5)},
    {Zeros(255) + "5", Is(0), Is(0)},
    {"\" " + Zeros(252) + "5\"", Is(0), Is(5)},
    {"\" " + Zeros(253) + "5\"", Is(0), Is(0)},
};

std::string Key(size_t i) { return (i < 10 ? "k0" : "k") + std::to_string(i); }

}  // namespace

class IntegerReadingsTest : public ProfileFixture {};

// Every case reads as pinned from both files, and the tool warns exactly for the cases that
// read differently, with both real readings.
TEST_F(IntegerReadingsTest, ToolWarnsForEveryValueThatReadsDifferently) {
    std::string text = "[Ints]\r\n";
    for (size_t i = 0; i < std::size(kCases); ++i) {
        text += Key(i) + "=" + kCases[i].written + "\r\n";
    }
    const std::string plain = File("ints.ini");
    const std::string scrambled = File("ints.scr");
    ASSERT_TRUE(WriteFileBytes(plain, text));
    ToolRun run = RunProfileTool({"scramble", plain, scrambled});
    ASSERT_EQ(run.exitCode, 0u) << run.err;

    size_t warned = 0;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(Key(i) + "=" + c.written.substr(0, 40));
        const Reading fromPlain = ReadInt(plain, Key(i));
        const Reading fromScrambled = ReadInt(scrambled, Key(i));
        EXPECT_EQ(Shown(fromPlain), Shown(c.plain));
        EXPECT_EQ(Shown(fromScrambled), Shown(c.scrambled));

        const std::string start = "ausrvc-profile: " + plain + ": [Ints] " + Key(i) + " ";
        const size_t at = run.err.find(start);
        if (fromPlain == fromScrambled) {
            EXPECT_EQ(at, std::string::npos) << run.err.substr(at == std::string::npos ? 0 : at);
            continue;
        }
        ++warned;
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(at, run.err.find('\n', at) + 1 - at),
                  start + "reads as " + Shown(fromPlain) + " from the plain file but as " +
                      Shown(fromScrambled) + " once scrambled\r\n");
    }
    // Nothing else on the error stream.
    EXPECT_EQ(static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')), warned)
        << run.err;
}

// --strict refuses a file with any such value and leaves OUT as it was; one in which every
// value reads the same passes, with nothing said.
TEST_F(IntegerReadingsTest, StrictRefusesValuesThatReadDifferently) {
    std::string same = "[Ints]\r\n";
    std::string differ = "[Ints]\r\n";
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        (c.plain == c.scrambled ? same : differ) += Key(i) + "=" + c.written + "\r\n";
    }
    const std::string out = File("out.scr");
    ASSERT_TRUE(WriteFileBytes(out, "[Old]\r\nKey=1\r\n"));
    const std::string before = ReadFileBytes(out);

    const std::string differing = File("differ.ini");
    ASSERT_TRUE(WriteFileBytes(differing, differ));
    ToolRun run = RunProfileTool({"scramble", "--strict", differing, out});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("[Ints] k02 reads as 16 from the plain file but as 0 once scrambled"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("ausrvc-profile: " + out + ": not written (--strict)\r\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFileBytes(out), before);

    const std::string agreeing = File("same.ini");
    ASSERT_TRUE(WriteFileBytes(agreeing, same));
    run = RunProfileTool({"scramble", "--strict", agreeing, out});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(AuSrvcGetPrivateProfileInt("Ints", "k00", -1, out.c_str()), 42);

    EXPECT_EQ(testing_support::FirstMatch(File("*.tmp")), "");
}
