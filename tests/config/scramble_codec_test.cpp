// Encoding and decoding text and blocks: the mapping, the bounds of every write, and the
// null and in-place cases.
#include "config/scramble_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/scramble_table.h"

using namespace ausrvc;

namespace {

constexpr char kGuard = '\x5A';
constexpr int kBuffer = 16;

using Codec = char* (*)(char*, const char*, int32_t);

// A destination with guard bytes after the region a call may write.
struct Guarded {
    Guarded() { std::memset(bytes, kGuard, sizeof bytes); }
    char bytes[kBuffer + 8];
    bool GuardsFrom(int offset) const {
        for (int i = offset; i < static_cast<int>(sizeof bytes); ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
};

std::string Mapped(const unsigned char (&table)[256], const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace

TEST(ScrambleCodecTest, EveryByteRoundTripsAndNoneStoresAsNul) {
    char plain[256] = {};
    for (int b = 1; b < 256; ++b) plain[b - 1] = static_cast<char>(b);
    char stored[256];
    char back[256];
    EncodeText(stored, plain, 255);
    stored[255] = '\0';
    EXPECT_EQ(std::strlen(stored), 255u);  // no byte but NUL stores as NUL
    DecodeText(back, stored, 255);
    back[255] = '\0';
    EXPECT_STREQ(back, plain);
    EXPECT_STRNE(stored, plain);
}

// Text stops at its first NUL or at `length`; the rest of `length` is zeroed; nothing
// beyond `length` is written, not even a terminator.
TEST(ScrambleCodecTest, TextWritesExactlyLengthBytes) {
    const struct {
        const char* source;  // null: no source
        int32_t length;
        int mapped;  // source bytes stored, then zeros up to length
    } cases[] = {
        {"Port", 4, 4}, {"Port", 9, 4},  {"Port03", 3, 3}, {"ab\0cd", 5, 2},
        {"", 4, 0},     {nullptr, 6, 0}, {"Port", 0, 0},   {"Port", -5, 0},
    };
    for (Codec codec : {EncodeText, DecodeText}) {
        const auto& table = codec == EncodeText ? EncodeTable : DecodeTable;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source ? c.source : "(null)") + " / " +
                         std::to_string(c.length));
            Guarded out;
            EXPECT_EQ(codec(out.bytes, c.source, c.length), out.bytes);
            std::string expected =
                c.mapped ? Mapped(table, std::string(c.source, c.mapped)) : std::string();
            EXPECT_EQ(std::string(out.bytes, c.mapped), expected);
            int written = c.length > 0 ? c.length : 0;
            for (int i = c.mapped; i < written; ++i) EXPECT_EQ(out.bytes[i], '\0') << i;
            EXPECT_TRUE(out.GuardsFrom(written));
        }
    }
}

TEST(ScrambleCodecTest, TextMapsInPlaceAndRefusesANullDestination) {
    char text[] = "Tray07\0keep";
    EncodeText(text, text, 11);
    EXPECT_EQ(std::string(text, 6), Mapped(EncodeTable, "Tray07"));
    EXPECT_STREQ(text + 7, "keep");  // past the NUL nothing is touched in place
    DecodeText(text, text, 6);
    EXPECT_STREQ(text, "Tray07");

    EXPECT_EQ(EncodeText(nullptr, "Tray", 4), nullptr);
    EXPECT_EQ(DecodeText(nullptr, "Tray", 4), nullptr);
    EXPECT_EQ(DecodeBlock(nullptr, "Tray", 4), nullptr);
}

// A list of terminated names decodes name by name; the zeros after it stay zero.
TEST(ScrambleCodecTest, BlockDecodesAllBytesNulIncluded) {
    const std::string list("Port03\0Tray\0\0\0\0", 15);
    const std::string stored = Mapped(EncodeTable, list);
    Guarded out;
    EXPECT_EQ(DecodeBlock(out.bytes, stored.data(), 15), out.bytes);
    EXPECT_EQ(std::string(out.bytes, 15), list);
    EXPECT_TRUE(out.GuardsFrom(15));

    for (int32_t length : {0, -1}) {
        Guarded none;
        DecodeBlock(none.bytes, stored.data(), length);
        EXPECT_TRUE(none.GuardsFrom(0)) << length;
    }
    Guarded zeros;
    DecodeBlock(zeros.bytes, nullptr, 5);
    EXPECT_EQ(std::string(zeros.bytes, 5), std::string(5, '\0'));
    EXPECT_TRUE(zeros.GuardsFrom(5));
}
