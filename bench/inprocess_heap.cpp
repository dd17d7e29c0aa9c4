// The heap of the in-process benchmark: replaces the global operator new and delete of the
// executable, the library's objects included (they are linked in). Wine's heap serialises
// every allocation of the process on one lock, which would make every row with several
// threads measure Wine (bench/README.md). Here blocks of up to 256 bytes come from the allocating
// thread's own chunks; a block freed by another thread goes back to its owner's list for blocks
// freed elsewhere, which the owner takes whole when its own list runs dry, so the blocks of a
// hand-over travel only between its two ends. Bigger blocks go to the C runtime's heap.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bench/inprocess_platform.h"

namespace bench {
namespace inprocess {

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 16;                  // 16, 32, ... 256 bytes
constexpr size_t kChunkBytes = size_t{1} << 20;  // blocks of one class, of one thread
constexpr size_t kChunks = 1024;                 // the region: 1 GiB, reserved, backed on use

struct Block {
    Block* next;
};

struct Cache;

// What a chunk's blocks are and whose: set when a thread takes the chunk, before any of
// its blocks exists.
struct ChunkInfo {
    Cache* owner;
    size_t size;
};

struct alignas(64) Lists {
    Block* local = nullptr;  // the owner's alone
    char* fresh = nullptr;   // the owner's chunk not handed out yet
    char* end = nullptr;
    // Blocks that other threads freed: pushed by any thread, taken whole by the owner.
    alignas(64) std::atomic<Block*> remote{nullptr};
};

struct Cache {
    Lists lists[kClasses];
};

char* Region = nullptr;
ChunkInfo Chunks[kChunks];
std::atomic<size_t> ChunksTaken{0};
DWORD CacheSlot = TLS_OUT_OF_INDEXES;

// Made by the first allocation, which comes before any thread but the first exists.
bool Ready() noexcept {
    if (Region) return true;
    auto* region = static_cast<char*>(
        VirtualAlloc(nullptr, kChunks * kChunkBytes, MEM_RESERVE, PAGE_READWRITE));
    if (!region) return false;
    CacheSlot = TlsAlloc();
    if (CacheSlot == TLS_OUT_OF_INDEXES) return false;
    Region = region;
    return true;
}

Cache* OwnCache() noexcept {
    auto* cache = static_cast<Cache*>(TlsGetValue(CacheSlot));
    if (cache) return cache;
    // Never freed: other threads may still free blocks into it after its thread ended.
    void* place = VirtualAlloc(nullptr, sizeof(Cache), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!place) return nullptr;
    cache = new (place) Cache;
    TlsSetValue(CacheSlot, cache);
    return cache;
}

// A fresh chunk for the calling thread's blocks of class c.
bool TakeChunk(Cache* cache, size_t c) noexcept {
    const size_t index = ChunksTaken.fetch_add(1);
    if (index >= kChunks) return false;
    char* chunk = Region + index * kChunkBytes;
    if (!VirtualAlloc(chunk, kChunkBytes, MEM_COMMIT, PAGE_READWRITE)) return false;
    Chunks[index] = {cache, (c + 1) * kGrain};
    cache->lists[c].fresh = chunk;
    cache->lists[c].end = chunk + kChunkBytes;
    return true;
}

}  // namespace

void* HeapAllocate(size_t size) noexcept {
    if (size == 0) size = 1;
    if (size > kClasses * kGrain || !Ready()) return std::malloc(size);
    Cache* cache = OwnCache();
    if (!cache) return std::malloc(size);
    const size_t c = (size - 1) / kGrain;
    Lists& lists = cache->lists[c];
    Block* block = lists.local;
    if (!block) {
        block = lists.remote.exchange(nullptr, std::memory_order_acquire);
        if (!block) {
            const size_t blockSize = (c + 1) * kGrain;
            if (lists.fresh + blockSize > lists.end && !TakeChunk(cache, c))
                return std::malloc(size);
            block = reinterpret_cast<Block*>(lists.fresh);
            lists.fresh += blockSize;
            return block;
        }
    }
    lists.local = block->next;
    return block;
}

bool InHeap(const void* block) noexcept {
    return Region && block >= Region &&
           static_cast<const char*>(block) < Region + kChunks * kChunkBytes;
}

void HeapRelease(void* block) noexcept {
    if (!block) return;
    if (!InHeap(block)) {
        std::free(block);
        return;
    }
    const ChunkInfo& chunk =
        Chunks[static_cast<size_t>(static_cast<char*>(block) - Region) / kChunkBytes];
    Lists& lists = chunk.owner->lists[(chunk.size - 1) / kGrain];
    auto* b = static_cast<Block*>(block);
    if (chunk.owner == TlsGetValue(CacheSlot)) {
        b->next = lists.local;
        lists.local = b;
        return;
    }
    Block* head = lists.remote.load(std::memory_order_relaxed);
    do {
        b->next = head;
    } while (!lists.remote.compare_exchange_weak(head, b, std::memory_order_release,
                                                 std::memory_order_relaxed));
}

}  // namespace inprocess
}  // namespace bench

void* operator new(size_t size) {
    void* block = bench::inprocess::HeapAllocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return bench::inprocess::HeapAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return bench::inprocess::HeapAllocate(size);
}
void operator delete(void* block) noexcept { bench::inprocess::HeapRelease(block); }
void operator delete[](void* block) noexcept { bench::inprocess::HeapRelease(block); }
void operator delete(void* block, size_t) noexcept { bench::inprocess::HeapRelease(block); }
void operator delete[](void* block, size_t) noexcept { bench::inprocess::HeapRelease(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
    bench::inprocess::HeapRelease(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    bench::inprocess::HeapRelease(block);
}
