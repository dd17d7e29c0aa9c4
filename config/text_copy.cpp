#include "config/text_copy.h"

#include <cstring>

namespace ausrvc {

uint32_t CopyTextCut(char* buffer, uint32_t size, const char* text) noexcept {
    if (!buffer || size == 0) return 0;
    if (!text) text = "";
    size_t length = std::strlen(text);
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

}  // namespace ausrvc
