// A port name in the 14-byte name field of the compact record, handled as two 8-byte words
// (bytes 0-7 and 6-13) without a branch on its bytes: the terminator, the clearing after
// it and the port number of its first run of digits come from word arithmetic. A
// conversion then takes the same time whatever the name, and a run of conversions over
// names of different lengths mispredicts nothing. Platform-free; the host is
// little-endian (the first byte of a field is the low byte of its word).
#ifndef AUSRVC_ADDR_COMPACT_NAME_H
#define AUSRVC_ADDR_COMPACT_NAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

#include "addr/port_name.h"

namespace ausrvc {

constexpr size_t kCompactNameSize = 14;

struct CompactName {
    uint64_t low;     // bytes 0-7, cleared from the terminator on
    uint64_t high;    // bytes 6-13, the same
    bool terminated;  // false: the field holds no terminator, and the words are unused
};

namespace compact_name {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load(const char* bytes) noexcept {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline void Store(char* bytes, uint64_t word) noexcept { std::memcpy(bytes, &word, sizeof word); }

// Bit 7 of every byte that is 0. Exact up to the first 0 byte of the word; above it a byte
// of 1 may be marked too, which no caller looks at.
inline uint64_t ZeroBytes(uint64_t word) noexcept { return (word - kOnes) & ~word & kHighBits; }

// Bit 7 of every byte that is an ASCII digit. The sums run on 7-bit bytes, so none
// carries into the next byte; a byte of 0x80 or above is never a digit.
inline uint64_t DigitBytes(uint64_t word) noexcept {
    const uint64_t low7 = word & ~kHighBits;
    const uint64_t fromZero = low7 + 0x5050505050505050ull;  // bit 7: at least '0'
    const uint64_t pastNine = low7 + 0x4646464646464646ull;  // bit 7: at least ':'
    return fromZero & ~pastNine & ~word & kHighBits;
}

// Bit 7 of byte i becomes bit i of the result.
inline unsigned Gather(uint64_t marks) noexcept {
    return static_cast<unsigned>(((marks >> 7) * 0x0102040810204080ull) >> 56);
}

inline unsigned LowestBit(unsigned value) noexcept {  // value is not 0
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, value);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(value));
#endif
}

inline unsigned LeadingZeros(uint64_t value) noexcept {  // value is not 0
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanReverse64(&index, value);
    return 63 - static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_clzll(value));
#endif
}

// 0xFF in every byte below the lowest marked one (every byte when none is marked).
inline uint64_t BelowFirstMark(uint64_t marks) noexcept {
    return ((marks & (~marks + 1)) >> 7) - 1;
}

// 0xFF in every marked byte.
inline uint64_t Spread(uint64_t marks) noexcept { return (marks >> 7) * 0xFF; }

// Eight ASCII digits (or 0 bytes, as leading zeros), the first byte the most significant,
// as their number.
inline uint64_t EightDigits(uint64_t word) noexcept {
    word = ((word & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

}  // namespace compact_name

// Reads exactly the field's 14 bytes.
inline CompactName ReadCompactName(const char* field) noexcept {
    using namespace compact_name;
    const uint64_t low = Load(field), high = Load(field + 6);
    const uint64_t zerosLow = ZeroBytes(low), zerosHigh = ZeroBytes(high);
    const uint64_t keepLow = BelowFirstMark(zerosLow);
    // Nothing of bytes 6-13 stays when the name ends before byte 6.
    const uint64_t keepHigh = BelowFirstMark(zerosHigh) & (uint64_t{0} - ((keepLow >> 40) & 1));
    return {low & keepLow, high & keepHigh, (zerosLow | zerosHigh) != 0};
}

// Writes exactly the field's 14 bytes: the name and zeros after it.
inline void WriteCompactName(const CompactName& name, char* field) noexcept {
    compact_name::Store(field, name.low);
    compact_name::Store(field + 6, name.high);  // bytes 6 and 7 agree with the first store
}

// PortNumber (addr/port_name.h) of a terminated name.
inline uint32_t CompactPortNumber(const CompactName& name) noexcept {
    using namespace compact_name;
    const uint64_t top = name.high >> 16;  // bytes 8-13
    const uint64_t digitsLow = DigitBytes(name.low), digitsTop = DigitBytes(top);
    if (digitsTop == 0) {
        // The usual name: its digits within the first 8 bytes, at most 8 of them. The first
        // run's bytes are 0xFF in `run`: adding the run's lowest byte carries through it.
        const uint64_t digits = Spread(digitsLow);
        const uint64_t run = digits & ~(digits + (digits & (~digits + 1)));
        // Moved up so that the run ends in the last byte, as the least significant digit.
        return static_cast<uint32_t>(EightDigits((name.low & run) << LeadingZeros(run | 1)));
    }
    // Digits beyond byte 7: the 14 bytes and two zeros as one 16-byte number, moved up so
    // that the first run ends in the last byte, with everything before the run cleared.
    const unsigned marks = Gather(digitsLow) | (Gather(digitsTop) << 8);
    const unsigned first = LowestBit(marks);
    const unsigned length = LowestBit(~(marks >> first));
    const unsigned shift = 16 - (first + length);  // 2 to 15 bytes
    uint64_t upper = shift < 8 ? (top << (8 * shift)) | (name.low >> (64 - 8 * shift))
                               : name.low << (8 * (shift - 8));
    uint64_t lower = shift < 8 ? name.low << (8 * shift) : 0;
    upper &= length >= 8 ? ~uint64_t{0} : ~uint64_t{0} << (8 * (8 - length));
    lower &= length <= 8 ? 0 : ~uint64_t{0} << (8 * (16 - length));
    const uint64_t value = EightDigits(lower) * 100000000 + EightDigits(upper);
    return value > kPortNumberMax ? kPortNumberMax : static_cast<uint32_t>(value);
}

}  // namespace ausrvc

#endif
