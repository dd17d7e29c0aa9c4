// Copying a default text into a caller's buffer. Platform-free.
#ifndef AUSRVC_CONFIG_TEXT_COPY_H
#define AUSRVC_CONFIG_TEXT_COPY_H

#include <cstdint>

namespace ausrvc {

// Copies at most `size` - 1 characters of `text` and a terminator into `buffer`, as the
// profile readers do with a default text. A null text counts as the empty text; a null
// buffer or a size of 0 gets nothing. Returns the number of characters copied.
uint32_t CopyTextCut(char* buffer, uint32_t size, const char* text) noexcept;

}  // namespace ausrvc

#endif
