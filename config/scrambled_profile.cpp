#include "config/scrambled_profile.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "config/scramble_codec.h"
#include "config/text_copy.h"
#include "core/platform.h"

namespace ausrvc {
namespace {

// The scrambled form of `name` in a zeroed buffer; false for a null name or one that
// leaves no room for the terminator.
bool EncodeName(const char* name, char (&out)[kScrambledTextSize]) noexcept {
    // EncodeText writes no terminator after exactly length characters, so the one behind the name
    // comes from this fill.
    std::memset(out, 0, sizeof out);
    if (!name) return false;
    size_t length = std::strlen(name);
    if (length >= sizeof out) return false;
    EncodeText(out, name, static_cast<int32_t>(length));
    return true;
}

// The comparison includes the terminator, so a value that merely begins with the absence text does
// not match. text must have at least that many readable bytes.
bool IsAbsentText(const char* text) noexcept {
    return std::memcmp(text, kAbsentText, sizeof kAbsentText) == 0;
}

// Two zero-filled blocks from the global heap, released together.
class ReadBlocks {
public:
    // The second block is requested only when the first was granted, which lets Ok test plain_
    // alone. This relies on read_ being declared before plain_.
    explicit ReadBlocks(SIZE_T size) noexcept
        : read_(static_cast<char*>(platform::GlobalAlloc(GPTR, size))),
          plain_(read_ ? static_cast<char*>(platform::GlobalAlloc(GPTR, size)) : nullptr) {}
    ~ReadBlocks() {
        if (plain_) platform::GlobalFree(plain_);
        if (read_) platform::GlobalFree(read_);
    }
    ReadBlocks(const ReadBlocks&) = delete;
    ReadBlocks& operator=(const ReadBlocks&) = delete;

    bool Ok() const noexcept { return plain_ != nullptr; }
    char* Read() const noexcept { return read_; }
    char* Plain() const noexcept { return plain_; }

private:
    char* read_;
    char* plain_;
};

}  // namespace

int32_t ParseScrambledInt(const char* text) noexcept {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The marker is looked up and compared in its stored form, so nothing needs decoding here. Each
// call reads the file's entry again; no answer is kept.
bool IsScrambledProfile(const char* file) noexcept {
    char section[kScrambledTextSize];
    char key[kScrambledTextSize];
    char value[kScrambledTextSize];
    EncodeName(kMarkerSection, section);
    EncodeName(kMarkerKey, key);
    EncodeName(kMarkerValue, value);
    char read[kScrambledTextSize] = {};
    platform::GetPrivateProfileStringA(section, key, kAbsentText, read, sizeof read, file);
    return std::memcmp(read, value, sizeof kMarkerValue) == 0;
}

int32_t ReadScrambledInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file) noexcept {
    char storedSection[kScrambledTextSize];
    char storedKey[kScrambledTextSize];
    if (!EncodeName(section, storedSection) || !EncodeName(key, storedKey)) {
        return defaultValue;
    }
    char read[kScrambledTextSize] = {};
    platform::GetPrivateProfileStringA(storedSection, storedKey, kAbsentText, read, sizeof read,
                                       file);
    if (IsAbsentText(read)) return defaultValue;
    char plain[kScrambledTextSize] = {};
    DecodeText(plain, read, static_cast<int32_t>(std::strlen(read)));
    return ParseScrambledInt(plain);
}

uint32_t ReadScrambledString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* file) noexcept {
    if (!buffer || size == 0) return 0;
    // The codec counts in signed 32 bits; no profile value comes near this.
    if (size > INT32_MAX) size = INT32_MAX;

    char storedSection[kScrambledTextSize];
    char storedKey[kScrambledTextSize];
    // A null section is refused but a null key is let through: it asks the platform for the list
    // of key names.
    if (!EncodeName(section, storedSection) || (key && !EncodeName(key, storedKey))) {
        return CopyTextCut(buffer, size, defaultText);
    }
    // The read must hold the absence text, its terminator and one byte more, whatever the
    // caller's size: a longer stored value cut to fit is then never taken for it.
    constexpr uint32_t kLeastBlock = sizeof kAbsentText + 1;
    // The enlarged block is internal; the caller still receives at most size bytes.
    const uint32_t blockSize = size < kLeastBlock ? kLeastBlock : size;
    ReadBlocks blocks(blockSize);
    if (!blocks.Ok()) return CopyTextCut(buffer, size, defaultText);

    DWORD count = platform::GetPrivateProfileStringA(storedSection, key ? storedKey : nullptr,
                                                     kAbsentText, blocks.Read(), blockSize, file);
    if (IsAbsentText(blocks.Read())) return CopyTextCut(buffer, size, defaultText);

    // The whole block is mapped, not just the first text, since a key list holds several names
    // separated by NULs.
    DecodeBlock(blocks.Plain(), blocks.Read(), static_cast<int32_t>(blockSize));
    if (count < size) {
        // Copies all size bytes, so the NULs that end a key list come along. The block is never
        // smaller than size, which keeps the read within it.
        std::memcpy(buffer, blocks.Plain(), size);
        return count;
    }
    // Reached only when the block was enlarged past size and the value does not fit. With size 4
    // and a stored value of 10 characters the caller gets 3 characters and a NUL, and 3 is
    // returned.
    std::memcpy(buffer, blocks.Plain(), size - 1);
    buffer[size - 1] = '\0';
    return size - 1;
}

}  // namespace ausrvc
