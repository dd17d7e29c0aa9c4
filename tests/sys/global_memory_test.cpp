// Memory blocks and the writable-memory test, through the real DLL.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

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
TEST(GlobalMemoryTest, ZeroSizeAllocationGivesNull) { EXPECT_EQ(AuSrvcMemAlloc(0, 0), nullptr); }

// Growing and shrinking keep the contents the new size holds.
TEST(GlobalMemoryTest, ReallocationKeepsContents) {
    const struct { uint32_t from, to; } cases[] = {{16, 1u << 20}, {4096, 16}, {100, 101}};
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

namespace {

// Stands in for the DLL's GlobalReAlloc: the platform refuses every resize, as when memory
// runs out (a huge size is no sure refusal: Wine grants 4 GiB where the machine has it).
HGLOBAL WINAPI RefusingReAlloc(HGLOBAL, SIZE_T, UINT) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace

// A refused reallocation gives null and leaves the old block as it was: same contents,
// same handle, locked once again (the library unlocks it for the platform's resize), and
// freeable. Size 0 is refused by the library before the unlock, a resize by the platform
// after it.
TEST(GlobalMemoryTest, RefusedReallocationLeavesTheBlock) {
    const struct {
        const char* what;
        uint32_t size;
        bool platformRefuses;
    } cases[] = {
        {"size 0", 0, false},
        {"refused by the platform", 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char* p = static_cast<char*>(AuSrvcMemAlloc(0, 32));
        ASSERT_NE(p, nullptr);
        std::strcpy(p, "kept");
        const HGLOBAL handle = GlobalHandle(p);
        if (c.platformRefuses) {
            testing_support::ImportPatch patch(GetModuleHandleA("ausrvc.dll"), "KERNEL32.dll",
                                               "GlobalReAlloc",
                                               reinterpret_cast<void*>(RefusingReAlloc));
            ASSERT_TRUE(patch.Applied());
            EXPECT_EQ(AuSrvcMemReAlloc(p, c.size), nullptr);
        } else {
            EXPECT_EQ(AuSrvcMemReAlloc(p, c.size), nullptr);
        }
        EXPECT_STREQ(p, "kept");
        EXPECT_EQ(GlobalHandle(p), handle);
        EXPECT_EQ(LockCount(p), 1u);
        EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_OK);
    }
}

namespace {

// Stands in for the DLL's GlobalHandle: the platform finds no handle for the address.
HGLOBAL WINAPI NoHandle(LPCVOID) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

// Null, and an address for which the platform finds no handle, are refused and change
// nothing. Only these are defined: what the platform makes of another address that is no
// live block (a stack address, a page from VirtualAlloc, a freed block) is not (Wine finds
// no handle for them, Windows may find one), so the platform's answer is made here.
TEST(GlobalMemoryTest, AddressesWithNoHandleAreRefused) {
    EXPECT_EQ(AuSrvcMemReAlloc(nullptr, 16), nullptr);
    EXPECT_EQ(AuSrvcMemFree(nullptr), AUSRVC_FAILED);
    auto* p = static_cast<char*>(AuSrvcMemAlloc(0, 32));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "kept");
    {
        testing_support::ImportPatch patch(GetModuleHandleA("ausrvc.dll"), "KERNEL32.dll",
                                           "GlobalHandle", reinterpret_cast<void*>(NoHandle));
        ASSERT_TRUE(patch.Applied());
        EXPECT_EQ(AuSrvcMemReAlloc(p, 4096), nullptr);
        EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_FAILED);
    }
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(LockCount(p), 1u);
    EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_OK);
}

// Threads allocating, growing and freeing only their own blocks never meet: nothing is
// refused while memory lasts, and every block keeps its contents through each resize.
TEST(GlobalMemoryTest, ThreadsWorkingOnTheirOwnBlocksAreNeverRefused) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::atomic<long> refused{0}, corrupted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&refused, &corrupted, t] {
            const unsigned char mark = static_cast<unsigned char>(0x40 + t);
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t size = 16 + static_cast<uint32_t>((round * 37 + t) % 200);
                auto* p = static_cast<unsigned char*>(AuSrvcMemAlloc(0, size));
                if (!p) {
                    ++refused;
                    continue;
                }
                std::memset(p, mark, size);
                auto* q = static_cast<unsigned char*>(AuSrvcMemReAlloc(p, size * 3));
                if (!q) {
                    ++refused;
                    AuSrvcMemFree(p);
                    continue;
                }
                for (uint32_t i = 0; i < size; ++i) {
                    if (q[i] != mark) {
                        ++corrupted;
                        break;
                    }
                }
                if (AuSrvcMemFree(q) != AUSRVC_OK) ++refused;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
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

// A block moved by a resize is known at its new address: it holds the contents, is locked
// once and is freed there. (The old address is no longer valid; what the functions make of
// it is not defined.)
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
    EXPECT_EQ(AuSrvcMemFree(q), AUSRVC_OK);
}

// Interfaces that take ownership of a global block free it with the platform's own calls;
// the address that the heap later hands out again is an ordinary block.
TEST(GlobalMemoryTest, BlockFreedByThePlatformLeavesNothingBehind) {
    constexpr uint32_t kSize = 48;
    void* p = AuSrvcMemAlloc(0, kSize);
    ASSERT_NE(p, nullptr);
    HGLOBAL handle = GlobalHandle(p);
    ASSERT_NE(handle, nullptr);
    GlobalUnlock(handle);
    ASSERT_EQ(GlobalFree(handle), nullptr);

    int refused = 0, reused = 0;
    for (int i = 0; i < 1000; ++i) {
        void* q = AuSrvcMemAlloc(0, kSize);
        if (!q) {
            ++refused;
            continue;
        }
        reused += q == p;
        if (AuSrvcMemFree(q) != AUSRVC_OK) ++refused;
    }
    EXPECT_EQ(refused, 0);
    // Shows that the old address did come round again (the heap reuses a freed block of
    // the same size at once), so the check above covered it.
    EXPECT_GT(reused, 0);
}

// A block of global memory made by someone else is a block all the same: the functions
// work from the platform's handle lookup and keep no list of their own.
TEST(GlobalMemoryTest, AnyLockedGlobalBlockIsResizedAndFreed) {
    HGLOBAL foreign = GlobalAlloc(GMEM_MOVEABLE, 32);
    ASSERT_NE(foreign, nullptr);
    auto* p = static_cast<char*>(GlobalLock(foreign));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "foreign");
    auto* q = static_cast<char*>(AuSrvcMemReAlloc(p, 4096));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "foreign");
    EXPECT_EQ(LockCount(q), 1u);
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

namespace {

DWORD ProtectionOf(const void* address) {
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(address, &info, sizeof info);
    return info.Protect;
}

// The guard page just below the committed part of the calling thread's stack.
char* StackGuardPage() {
    char here = 0;
    MEMORY_BASIC_INFORMATION info = {};
    for (char* at = &here; VirtualQuery(at, &info, sizeof info) != 0;) {
        if (info.State == MEM_COMMIT && (info.Protect & PAGE_GUARD)) {
            return static_cast<char*>(info.BaseAddress);
        }
        if (info.State != MEM_COMMIT) return nullptr;
        at = static_cast<char*>(info.BaseAddress) - 1;
    }
    return nullptr;
}

}  // namespace

// The answer comes from the pages' protection without touching them: a guard page is not
// writable and stays armed, also the one below another thread's stack; reserved,
// no-access and executable pages are told apart.
TEST(GlobalMemoryTest, IsBadWritePtrLeavesGuardPagesArmed) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD page = system.dwPageSize;
    struct Region {
        const char* what;
        DWORD allocation, protect;
        int32_t bad;
    } regions[] = {
        {"guard page", MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE | PAGE_GUARD, 1},
        {"no access", MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS, 1},
        {"reserved only", MEM_RESERVE, PAGE_READWRITE, 1},
        {"executable and writable", MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE, 0},
        {"executable, read-only", MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ, 1},
    };
    for (const Region& r : regions) {
        char* base = static_cast<char*>(VirtualAlloc(nullptr, page, r.allocation, r.protect));
        ASSERT_NE(base, nullptr) << r.what;
        EXPECT_EQ(AuSrvcIsBadWritePtr(base + 8, 16), r.bad) << r.what;
        if (r.allocation & MEM_COMMIT) {
            EXPECT_EQ(ProtectionOf(base), r.protect) << r.what;
        }
        VirtualFree(base, 0, MEM_RELEASE);
    }

    std::atomic<char*> guard{nullptr};
    std::atomic<bool> checked{false};
    std::thread other([&guard, &checked] {
        guard = StackGuardPage();
        while (!checked) SwitchToThread();  // keeps its stack as it is while it is looked at
    });
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!guard && GetTickCount64() < deadline) SwitchToThread();
    char* stackGuard = guard.load();
    if (stackGuard) {
        EXPECT_EQ(AuSrvcIsBadWritePtr(stackGuard, 4), 1);
        EXPECT_EQ(AuSrvcIsBadWritePtr(stackGuard + page - 2, 4), 1) << "a range into the guard";
        EXPECT_NE(ProtectionOf(stackGuard) & PAGE_GUARD, 0u) << "the guard page was disarmed";
    }
    checked = true;
    other.join();
    ASSERT_NE(stackGuard, nullptr) << "no guard page below the other thread's stack";
}
