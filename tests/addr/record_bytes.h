// Address records as byte vectors: expected results are written byte by byte at the
// documented offsets, independently of the header's field names.
#ifndef AUSRVC_TESTS_ADDR_RECORD_BYTES_H
#define AUSRVC_TESTS_ADDR_RECORD_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace addr_test {

using Bytes = std::vector<uint8_t>;

template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

template <typename Record>
Record FromBytes(const Bytes& bytes) {
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// A record whose every byte is non-zero and depends on its position, so that a byte
// copied to the wrong place, or kept where it should be cleared, shows.
template <typename Record>
Bytes Patterned(uint8_t seed) {
    Bytes bytes(sizeof(Record));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 37 + seed) % 255 + 1);
    }
    return bytes;
}

// Host-order fields on the little-endian platform.
inline void Put16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// The text and its terminator.
inline void PutText(Bytes& bytes, size_t offset, const std::string& text) {
    for (size_t i = 0; i <= text.size(); ++i) bytes.at(offset + i) = i < text.size() ? text[i] : 0;
}

inline void Copy(Bytes& to, size_t toOffset, const Bytes& from, size_t fromOffset, size_t n) {
    for (size_t i = 0; i < n; ++i) to.at(toOffset + i) = from.at(fromOffset + i);
}

}  // namespace addr_test

#endif
