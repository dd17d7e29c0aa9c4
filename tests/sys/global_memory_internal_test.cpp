// The reallocation's failure path, which a 32-bit size cannot provoke on a 64-bit system:
// the platform's reallocation is replaced by one that refuses.
#include "sys/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ausrvc;

namespace {

HGLOBAL askedHandle = nullptr;
SIZE_T askedSize = 0;
UINT askedFlags = 0;

HGLOBAL WINAPI Refuse(HGLOBAL handle, SIZE_T size, UINT flags) {
    askedHandle = handle;
    askedSize = size;
    askedFlags = flags;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace

TEST(GlobalMemoryInternalTest, FailedReallocationLeavesTheOldBlockLockedAndFreeable) {
    char* p = static_cast<char*>(AuSrvcMemAlloc(0, 64));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "still here");
    HGLOBAL handle = GlobalHandle(p);

    EXPECT_EQ(ReAllocBlock(p, 0x10000, Refuse), nullptr);
    EXPECT_EQ(askedHandle, handle);
    EXPECT_EQ(askedSize, 0x10000u);
    EXPECT_EQ(askedFlags, static_cast<UINT>(GMEM_MOVEABLE));
    EXPECT_EQ(GlobalHandle(p), handle);
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u);
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(AuSrvcMemFree(p), AUSRVC_OK);
}
