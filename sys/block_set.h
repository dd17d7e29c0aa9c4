// BlockSet: the addresses of the memory blocks the library has handed out and not taken
// back, so that an address can be recognised without asking the platform's heap about a
// pointer that may not be one of its blocks. Platform-free. No locking of its own: the
// owner's lock guards every call.
#ifndef AUSRVC_SYS_BLOCK_SET_H
#define AUSRVC_SYS_BLOCK_SET_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

class BlockSet {
public:
    BlockSet() noexcept = default;
    ~BlockSet();
    BlockSet(const BlockSet&) = delete;
    BlockSet& operator=(const BlockSet&) = delete;

    // Adds `block`; false, changing nothing, for null, an address already present, or
    // when memory runs out.
    bool Insert(const void* block) noexcept;
    bool Contains(const void* block) const noexcept;
    // Removes `block`; reports whether it was there.
    bool Erase(const void* block) noexcept;
    // Puts `to` in the place of `from` without allocating, so it cannot fail once `from`
    // is present; false, changing nothing, when `from` is absent or `to` null or present.
    bool Replace(const void* from, const void* to) noexcept;
    size_t Size() const noexcept { return size_; }

private:
    struct Node {
        const void* block;
        Node* next;
    };
    static constexpr size_t kBuckets = 1024;

    static size_t Bucket(const void* block) noexcept;
    Node** Find(const void* block) noexcept;

    Node* buckets_[kBuckets] = {};
    size_t size_ = 0;
};

}  // namespace ausrvc

#endif
