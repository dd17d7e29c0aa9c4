// A caller-owned record between two guard regions, to see writes that stray outside it.
// Platform-free; the fuzz targets use it too, on the heap, so that AddressSanitizer also
// sees anything beyond the guards.
#ifndef AUSRVC_TESTS_SUPPORT_GUARDED_H
#define AUSRVC_TESTS_SUPPORT_GUARDED_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testing_support {

template <typename Record>
struct Guarded {
    static constexpr size_t kGuardSize = 64;
    static constexpr uint8_t kFill = 0xA5;

    uint8_t before[kGuardSize];
    Record record;
    uint8_t after[kGuardSize];

    // Guards and record all start as kFill, so an untouched record is visible too.
    Guarded() noexcept {
        static_assert(sizeof(Guarded) == sizeof(Record) + 2 * kGuardSize, "no padding");
        std::memset(before, kFill, sizeof before);
        std::memset(&record, kFill, sizeof record);
        std::memset(after, kFill, sizeof after);
    }

    bool GuardsIntact() const noexcept {
        return AllAre(before, sizeof before, kFill) && AllAre(after, sizeof after, kFill);
    }
    bool RecordIsAll(uint8_t byte) const noexcept { return AllAre(Bytes(), sizeof record, byte); }
    bool Untouched() const noexcept { return GuardsIntact() && RecordIsAll(kFill); }
    const uint8_t* Bytes() const noexcept { return reinterpret_cast<const uint8_t*>(&record); }

private:
    static bool AllAre(const uint8_t* bytes, size_t size, uint8_t byte) noexcept {
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] != byte) return false;
        }
        return true;
    }
};

}  // namespace testing_support

#endif
