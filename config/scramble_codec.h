// Byte-wise mapping of text through the scramble tables. Platform-free.
#ifndef AUSRVC_CONFIG_SCRAMBLE_CODEC_H
#define AUSRVC_CONFIG_SCRAMBLE_CODEC_H

#include <cstdint>

namespace ausrvc {

// Zero-fills `length` bytes of `destination` (unless it is `source` itself: the text is
// then mapped in place), then stores the EncodeTable entry of each source byte up to the
// first NUL or `length` bytes. Nothing is written beyond `length` bytes, so a source of
// exactly `length` characters gets no terminator from here. A null destination or source,
// or a length of 0 or less, maps nothing. Returns `destination`.
char* EncodeText(char* destination, const char* source, int32_t length) noexcept;

// EncodeText through DecodeTable.
char* DecodeText(char* destination, const char* source, int32_t length) noexcept;

// Maps all `length` bytes of `source` through DecodeTable, NUL bytes included, so a list
// of terminated names decodes name by name. A null source leaves `length` zero bytes.
char* DecodeBlock(char* destination, const char* source, int32_t length) noexcept;

}  // namespace ausrvc

#endif
