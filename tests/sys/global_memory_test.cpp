// Memory blocks and the writable-memory test, through the real DLL.
#include <gtest/gtest.h>

#include <cstring>

#include "ausrvc.h"
#include "support/import_patch.h"

namespace {

bool AllZero(const void* p, size_t n) {
    auto bytes = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

UINT LockCount(void* block) { return GlobalFlags(GlobalHandle(block)) & GMEM_LOCKCOUNT; }

// Two committed pages; the second made read-only.
class Pages {
public:
    Pages() {
        GetSystemInfo(&info_);
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * info_.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        if (base_) VirtualProtect(ReadOnly(), info_.dwPageSize, PAGE_READONLY, &old);
    }
    ~Pages() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    char* Writable() const { return base_; }
    char* ReadOnly() const { return base_ + info_.dwPageSize; }

private:
    SYSTEM_INFO info_;
    char* base_ = nullptr;
};

}  // namespace

// Zero-filled and locked, whatever the first argument: blocks come back dirty from the heap.
TEST(GlobalMemoryTest, AllocationIsZeroFilledWhateverTheFirstArgument) {
    const uint32_t firsts[] = {0, GMEM_MOVEABLE, GMEM_DISCARDABLE, GMEM_MOVEABLE | GMEM_ZEROINIT,
                               0xFFFFFFFF};
    constexpr uint32_t kSize = 512;
    for (uint32_t first : firsts) {
        void* p = AuSrvcMemAlloc(first, kSize);
        ASSERT_NE(p, nullptr) << first;
        EXPECT_TRUE(AllZero(p, kSize)) << first;
        EXPECT_EQ(LockCount(p), 1u) << first;
        std::memset(p, 0xAB, kSize);
        EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_OK) << first;
    }
}

// A zero-size block cannot be locked, so there is no address to give.
TEST(GlobalMemoryTest, ZeroSizeAllocationGivesNull) {
    EXPECT_EQ(AuSrvcMemAlloc(0, 0), nullptr);
}

// Growing and shrinking keep the contents the new size holds.
TEST(GlobalMemoryTest, ReallocationKeepsContents) {
    const struct {
        uint32_t from, to;
    } cases[] = {{16, 1u << 20}, {4096, 16}, {100, 101}};
    for (const auto& c : cases) {
        auto p = static_cast<unsigned char*>(AuSrvcMemAlloc(0, c.from));
        ASSERT_NE(p, nullptr);
        for (uint32_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        auto q = static_cast<unsigned char*>(AuSrvcMemReAlloc(p, c.to));
        ASSERT_NE(q, nullptr) << c.from << " -> " << c.to;
        for (uint32_t i = 0; i < c.from && i < c.to; ++i) {
            ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << c.from << " -> " << c.to;
        }
        q[c.to - 1] = 0x5A;
        EXPECT_EQ(LockCount(q), 1u);
        EXPECT_EQ(AuSrvcMemFree(q), AUSRVC_OK);
    }
}

// A refused reallocation gives null and leaves the old block as it was: same contents,
// still locked, and freeable.
TEST(GlobalMemoryTest, RefusedReallocationLeavesTheBlock) {
    char* p = static_cast<char*>(AuSrvcMemAlloc(0, 32));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "kept");
    EXPECT_EQ(AuSrvcMemReAlloc(p, 0), nullptr);
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(LockCount(p), 1u);
    EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_OK);
}

// Addresses that are no block: nothing to resize or free.
TEST(GlobalMemoryTest, AddressesThatAreNoBlockAreRefused) {
    char onStack[64];
    Pages pages;
    ASSERT_NE(pages.Writable(), nullptr);
    void* const notBlocks[] = {nullptr, onStack, pages.Writable()};
    for (void* p : notBlocks) {
        EXPECT_EQ(AuSrvcMemReAlloc(p, 16), nullptr) << p;
        EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_FAILED) << p;
    }
}

// Blocks of global memory that the library did not hand out, and one it took back, are no
// blocks of its own: they are neither resized nor freed.
TEST(GlobalMemoryTest, BlocksNotHandedOutAreLeftAlone) {
    HGLOBAL foreign = GlobalAlloc(GMEM_MOVEABLE, 32);
    ASSERT_NE(foreign, nullptr);
    void* p = GlobalLock(foreign);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(AuSrvcMemReAlloc(p, 64), nullptr);
    EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_FAILED);
    EXPECT_EQ(GlobalHandle(p), foreign);  // still allocated and locked
    EXPECT_EQ(GlobalFlags(foreign) & GMEM_LOCKCOUNT, 1u);
    GlobalUnlock(foreign);
    GlobalFree(foreign);

    void* freed = AuSrvcMemAlloc(0, 32);
    ASSERT_NE(freed, nullptr);
    ASSERT_EQ(AuSrvcMemFree(freed), AUSRVC_OK);
    EXPECT_EQ(AuSrvcMemReAlloc(freed, 64), nullptr);
    EXPECT_EQ(AuSrvcMemFree(freed), AUSRVC_FAILED);
}

namespace {

// Stands in for the DLL's GlobalReAlloc: always moves the block, to a new handle, keeping
// the bytes that fit; the old handle is freed. The platform may do this on any resize.
HGLOBAL WINAPI MovingReAlloc(HGLOBAL handle, SIZE_T size, UINT) {
    HGLOBAL moved = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!moved) return nullptr;
    const SIZE_T keep = GlobalSize(handle) < size ? GlobalSize(handle) : size;
    std::memcpy(GlobalLock(moved), GlobalLock(handle), keep);
    GlobalUnlock(moved);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return moved;
}

}  // namespace

// A block moved by a resize is known at its new address only: it holds the contents, is
// locked and is freed there, and the old address is refused.
TEST(GlobalMemoryTest, ResizedBlockIsKnownAtItsNewAddress) {
    testing_support::ImportPatch patch(GetModuleHandleA("ausrvc.dll"), "KERNEL32.dll",
                                       "GlobalReAlloc", reinterpret_cast<void*>(MovingReAlloc));
    ASSERT_TRUE(patch.Applied());
    auto* p = static_cast<char*>(AuSrvcMemAlloc(0, 16));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "moved along");
    auto* q = static_cast<char*>(AuSrvcMemReAlloc(p, 4096));
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q, p) << "the resize did not move the block";
    EXPECT_STREQ(q, "moved along");
    EXPECT_EQ(LockCount(q), 1u);
    EXPECT_EQ(AuSrvcMemReAlloc(p, 32), nullptr);
    EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcMemFree(q), AUSRVC_OK);
}

TEST(GlobalMemoryTest, IsBadWritePtr) {
    Pages pages;
    ASSERT_NE(pages.Writable(), nullptr);
    char buffer[16];
    const struct {
        const char* what;
        void* address;
        uint32_t size;
        int32_t bad;
    } cases[] = {
        {"null", nullptr, 4, 1},
        {"null, no bytes", nullptr, 0, 1},
        {"writable buffer", buffer, sizeof buffer, 0},
        {"writable page", pages.Writable(), 64, 0},
        {"read-only page", pages.ReadOnly(), 4, 1},
        {"runs into the read-only page", pages.ReadOnly() - 2, 4, 1},
        {"ends before the read-only page", pages.ReadOnly() - 2, 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AuSrvcIsBadWritePtr(c.address, c.size), c.bad) << c.what;
}
