/*
 * Maps bytes through 256-entry tables, either in place or into a second buffer. EncodeText and
 * DecodeText share one loop that ends at the first NUL and differ only in the table, while
 * DecodeBlock runs over the full length.
 */
#include "config/scramble_codec.h"

#include <cstring>

#include "config/scramble_table.h"

namespace ausrvc {
namespace {

char* MapText(const unsigned char (&table)[256], char* destination, const char* source,
              int32_t length) noexcept {
    if (!destination || length <= 0) return destination;
    // Clearing comes before the copy so that the bytes after the text are NUL; in place it would
    // erase the source.
    if (destination != source) std::memset(destination, 0, static_cast<size_t>(length));
    if (!source) return destination;
    for (int32_t i = 0; i < length && source[i] != '\0'; ++i) {
        // Without the cast a byte from 0x80 up could index below the table.
        destination[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
    }
    return destination;
}

}  // namespace

char* EncodeText(char* destination, const char* source, int32_t length) noexcept {
    return MapText(EncodeTable, destination, source, length);
}

char* DecodeText(char* destination, const char* source, int32_t length) noexcept {
    return MapText(DecodeTable, destination, source, length);
}

char* DecodeBlock(char* destination, const char* source, int32_t length) noexcept {
    if (!destination || length <= 0) return destination;
    if (!source) {
        std::memset(destination, 0, static_cast<size_t>(length));
        return destination;
    }
    for (int32_t i = 0; i < length; ++i) {
        destination[i] = static_cast<char>(DecodeTable[static_cast<unsigned char>(source[i])]);
    }
    return destination;
}

}  // namespace ausrvc
