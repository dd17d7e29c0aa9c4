// The scramble codecs over random text and blocks: decoding gives back what was encoded,
// and no call writes beyond the length it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/scramble_codec.h"
#include "config/scramble_table.h"

namespace {

constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

// `length` bytes for a call to write, framed by guard bytes on both sides.
struct Frame {
    explicit Frame(size_t length) : bytes(length + 2 * kGuard, kGuardByte), length(length) {}
    char* Data() { return reinterpret_cast<char*>(bytes.data() + kGuard); }
    void CheckGuards() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != kGuardByte || bytes[kGuard + length + i] != kGuardByte) std::abort();
        }
    }
    std::vector<unsigned char> bytes;
    size_t length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte shifts the length given to the codecs against the input's length,
    // so text both shorter and longer than its buffer is tried.
    const int shift = static_cast<int8_t>(data[0]) / 8;
    const char* input = reinterpret_cast<const char*>(data + 1);
    const size_t inputLength = size - 1;
    const long wanted = static_cast<long>(inputLength) + shift;
    const size_t length = wanted > 0 ? static_cast<size_t>(wanted) : 0;

    // The source is the input, padded with NULs to `length` and one more.
    std::vector<char> source(input, input + inputLength);
    source.resize((length > inputLength ? length : inputLength) + 1, '\0');
    const size_t text = strnlen(source.data(), length);

    Frame stored(length);
    if (ausrvc::EncodeText(stored.Data(), source.data(), static_cast<int32_t>(length)) !=
        stored.Data()) {
        std::abort();
    }
    stored.CheckGuards();
    for (size_t i = text; i < length; ++i) {
        if (stored.Data()[i] != '\0') std::abort();
    }

    Frame plain(length);
    ausrvc::DecodeText(plain.Data(), stored.Data(), static_cast<int32_t>(length));
    plain.CheckGuards();
    if (std::memcmp(plain.Data(), source.data(), text) != 0) std::abort();
    for (size_t i = text; i < length; ++i) {
        if (plain.Data()[i] != '\0') std::abort();
    }

    // In place gives the same text as into a separate buffer and leaves what follows
    // its NUL alone.
    std::vector<char> inPlace(source.begin(), source.begin() + static_cast<long>(length));
    ausrvc::EncodeText(inPlace.data(), inPlace.data(), static_cast<int32_t>(length));
    if (length && (std::memcmp(inPlace.data(), stored.Data(), text) != 0 ||
                   std::memcmp(inPlace.data() + text, source.data() + text, length - text) != 0)) {
        std::abort();
    }

    // A whole block, NULs included, maps byte for byte and back.
    Frame block(inputLength);
    std::vector<char> encodedBlock(input, input + inputLength);
    for (char& c : encodedBlock) {
        c = static_cast<char>(ausrvc::EncodeTable[static_cast<unsigned char>(c)]);
    }
    ausrvc::DecodeBlock(block.Data(), encodedBlock.data(), static_cast<int32_t>(inputLength));
    block.CheckGuards();
    if (inputLength && std::memcmp(block.Data(), input, inputLength) != 0) std::abort();
    return 0;
}
