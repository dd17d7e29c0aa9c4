// IdTable: the associative table behind the context registries and the timer table.
// Platform-free. Keys are non-zero 32-bit identifiers, values non-zero 64-bit values, so
// 0 can mean "absent". No locking of its own: the owner's lock guards every call.
#ifndef AUSRVC_CORE_ID_TABLE_H
#define AUSRVC_CORE_ID_TABLE_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

class IdTable {
public:
    IdTable() noexcept = default;
    ~IdTable();
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;

    // Adds key -> value. Fails, changing nothing, for key 0, value 0, a key already
    // present (an entry is never replaced) or when memory runs out.
    bool Insert(uint32_t key, uint64_t value) noexcept;
    // The key's value, or 0 when absent. Inline: it is the lookup of every hand-over,
    // message and timer stop.
    uint64_t Find(uint32_t key) const noexcept {
        if (!slots_ || key == 0) return 0;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return slots_[i].value;
            if (slots_[i].key == 0) return 0;
        }
    }
    // Removes the key's entry; reports whether there was one.
    bool Erase(uint32_t key) noexcept;
    // Calls visit(key, value) for every entry, in no particular order. The table must not
    // change during the walk.
    template <class Visit>
    void ForEach(Visit&& visit) const noexcept {
        for (size_t i = 0; slots_ && i <= mask_; ++i) {
            if (slots_[i].key != 0) visit(slots_[i].key, slots_[i].value);
        }
    }
    // Replaces every entry's value with rewrite(key, value), in place: keys stay where they
    // are, so nothing can fail. A result of 0 keeps the old value.
    template <class Rewrite>
    void RewriteValues(Rewrite&& rewrite) noexcept {
        for (size_t i = 0; slots_ && i <= mask_; ++i) {
            if (slots_[i].key == 0) continue;
            const uint64_t value = rewrite(slots_[i].key, slots_[i].value);
            if (value != 0) slots_[i].value = value;
        }
    }
    // Drops every entry and the storage. Releases nothing that the values name.
    void Clear() noexcept;
    size_t Size() const noexcept { return size_; }

private:
    struct Slot {
        uint32_t key;  // 0: empty
        uint64_t value;
    };

    size_t Home(uint32_t key) const noexcept {
        // Fibonacci hashing: thread identifiers are multiples of 4 and often close together.
        return static_cast<size_t>((key * 0x9E3779B1u) >> shift_) & mask_;
    }
    bool Grow() noexcept;

    // Open addressing with linear probing over a power-of-two array, kept at most half
    // full; erasure shifts the following run back, so no tombstones build up.
    Slot* slots_ = nullptr;
    size_t mask_ = 0;  // capacity - 1, or 0 with no storage
    size_t size_ = 0;
    unsigned shift_ = 32;
};

}  // namespace ausrvc

#endif
