// Tick count and sleep, through the real DLL.
#include <gtest/gtest.h>

#include "ausrvc.h"

TEST(ClockTest, TickCountFollowsTheSystemsAndIsNeverZero) {
    DWORD before = GetTickCount();
    uint32_t ticks = AuSrvcGetTickCount();
    DWORD after = GetTickCount();
    EXPECT_NE(ticks, 0u);
    // Within [before, after] in wrapping arithmetic, one more for a 0 reported as 1.
    EXPECT_LE(static_cast<uint32_t>(ticks - before), static_cast<uint32_t>(after - before) + 1u);
}

// 0 returns at once; any other value waits at least that long.
TEST(ClockTest, Sleep) {
    const struct {
        uint32_t ms;
        double atLeast, below;
    } cases[] = {{0, 0, 50}, {60, 55, 2000}};
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (const auto& c : cases) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        AuSrvcSleep(c.ms);
        QueryPerformanceCounter(&end);
        double elapsed = 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart;
        EXPECT_GE(elapsed, c.atLeast) << c.ms;
        EXPECT_LT(elapsed, c.below) << c.ms;
    }
}
