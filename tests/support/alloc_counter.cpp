/*
 * Replaces the program's global new and delete with versions on malloc and free that keep a count
 * of live blocks. Every replaced form of new goes through Take and every replaced form of delete
 * through Give, so the two always agree on the header in front of the block.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> live{0};
std::atomic<testing_support::ReleaseObserver> observer{nullptr};

// Each block carries its requested size in front, so that the unsized forms of delete can
// tell the observer too. 16 bytes keep the caller's part aligned as malloc's is.
struct alignas(16) Header {
    std::size_t size;
};

void* Take(std::size_t size) noexcept {
    // A request for 0 bytes still takes one byte past the header, while the header records 0,
    // which is what the observer is told.
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + (size ? size : 1)));
    if (!header) return nullptr;
    header->size = size;
    live.fetch_add(1, std::memory_order_relaxed);
    return header + 1;
}

void Give(void* p) noexcept {
    if (!p) return;
    Header* header = static_cast<Header*>(p) - 1;
    // The observer runs before the count drops and before free, so it can still read the block,
    // and LiveAllocations called from it still includes that block.
    if (testing_support::ReleaseObserver watch = observer.load(std::memory_order_acquire)) {
        watch(p, header->size);
    }
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(header);
}

}  // namespace

namespace testing_support {

long LiveAllocations() { return live.load(); }

ReleaseObserver SetReleaseObserver(ReleaseObserver next) {
    return observer.exchange(next, std::memory_order_acq_rel);
}

}  // namespace testing_support

void* operator new(std::size_t size) {
    void* p = Take(size);
    // Plain new may not return null, so running out of memory ends the process here; the nothrow
    // forms hand the null back.
    if (!p) std::abort();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
