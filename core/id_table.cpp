#include "core/id_table.h"

#include "core/allocation.h"

namespace ausrvc {

namespace {
constexpr size_t kMinCapacity = 16;
}

IdTable::~IdTable() { Clear(); }

bool IdTable::Grow() noexcept {
    size_t capacity = slots_ ? (mask_ + 1) * 2 : kMinCapacity;
    Slot* fresh = NewArray<Slot>(capacity);
    if (!fresh) return false;
    unsigned bits = 0;
    while ((size_t{1} << bits) < capacity) ++bits;

    Slot* old = slots_;
    size_t old_capacity = old ? mask_ + 1 : 0;
    slots_ = fresh;
    mask_ = capacity - 1;
    shift_ = 32 - bits;
    for (size_t i = 0; i < old_capacity; ++i) {
        if (old[i].key == 0) continue;
        size_t j = Home(old[i].key);
        while (slots_[j].key != 0) j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
    delete[] old;
    return true;
}

bool IdTable::Insert(uint32_t key, uint64_t value) noexcept {
    if (key == 0 || value == 0) return false;
    if (Find(key) != 0) return false;
    if (!slots_ || (size_ + 1) * 2 > mask_ + 1) {
        if (!Grow()) return false;
    }
    size_t i = Home(key);
    while (slots_[i].key != 0) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = value;
    ++size_;
    return true;
}

bool IdTable::Erase(uint32_t key) noexcept {
    if (!slots_ || key == 0) return false;
    size_t i = Home(key);
    while (slots_[i].key != key) {
        if (slots_[i].key == 0) return false;
        i = (i + 1) & mask_;
    }
    // Backward-shift deletion: move later members of the probe run into the hole when
    // their home position does not lie cyclically between the hole and themselves.
    size_t hole = i;
    for (size_t j = (hole + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
        size_t home = Home(slots_[j].key);
        bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole].key = 0;
    slots_[hole].value = 0;
    --size_;
    return true;
}

void IdTable::Clear() noexcept {
    delete[] slots_;
    slots_ = nullptr;
    mask_ = 0;
    size_ = 0;
    shift_ = 32;
}

}  // namespace ausrvc
