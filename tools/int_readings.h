// What a value reads as through the platform's profile functions, as text and as an
// integer, in the platform's rules as measured under Wine 8. Platform-free.
#ifndef AUSRVC_TOOLS_INT_READINGS_H
#define AUSRVC_TOOLS_INT_READINGS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace profile_tool {

// GetPrivateProfileInt reads the value as text into this many characters first (the
// terminator included), then parses that text.
constexpr size_t kPlainIntText = 30;

struct PlainInt {
    bool isDefault = false;  // empty text: the caller's default
    int32_t value = 0;
};

// GetPrivateProfileInt's parse of the text it read: empty gives the caller's default;
// otherwise leading characters up to ' ' (control characters too) are skipped, then one
// '+' or '-', then "0x", "0o" or "0b" (lower case only) choose base 16, 8 or 2 over 10,
// and digits of that base are taken up to the first other character, wrapping around
// modulo 2^32 ("4294967297" reads 1, "-2147483649" reads 2147483647).
PlainInt ParsePlainInt(const std::string& text);

// The text that the platform's string reader gives for a value written after its '=' as
// `written`, read into `size` characters: trimmed, cut to `size` - 1 characters, and
// rid of one pair of matching quotes around it. A quoted value that just fits once its
// opening quote is dropped loses its last character with the closing quote.
std::string TextAsRead(const std::string& written, size_t size);

}  // namespace profile_tool

#endif
