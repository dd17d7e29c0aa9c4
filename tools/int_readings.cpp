#include "tools/int_readings.h"

#include "tools/profile_lines.h"

namespace profile_tool {
namespace {

// The digit's value in bases up to 36; 36 for any other character.
uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A' + 10);
    return 36;
}

}  // namespace

PlainInt ParsePlainInt(const std::string& text) {
    PlainInt result;
    if (text.empty()) {
        result.isDefault = true;
        return result;
    }
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    uint32_t base = 10;
    if (text.size() - i >= 2 && text[i] == '0') {
        switch (text[i + 1]) {
            case 'b': base = 2; break;
            case 'o': base = 8; break;
            case 'x': base = 16; break;
            default: break;
        }
        if (base != 10) i += 2;
    }
    uint32_t total = 0;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        total = total * base + DigitValue(text[i]);
    }
    result.value = static_cast<int32_t>(minus ? 0u - total : total);
    return result;
}

std::string TextAsRead(const std::string& written, size_t size) {
    if (size == 0) return std::string();
    size_t begin = 0;
    size_t end = written.size();
    while (begin < end && IsProfileSpace(written[begin])) ++begin;
    while (end > begin && IsProfileSpace(written[end - 1])) --end;
    const std::string value = written.substr(begin, end - begin);
    const bool quoted =
        value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    if (!quoted) return value.substr(0, size - 1);
    // The copy starts after the opening quote; the closing one is taken off the end of
    // what was copied, when all was.
    const std::string rest = value.substr(1);
    std::string read = rest.substr(0, size - 1);
    if (size >= rest.size() && !read.empty()) read.pop_back();
    return read;
}

}  // namespace profile_tool
