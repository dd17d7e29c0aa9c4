// Tick count and sleep, through the real DLL. The DLL's own imports of GetTickCount and
// Sleep are replaced for a case (support/import_patch.h), so that what the DLL adds to
// them can be seen: the platform's 0 reported as 1, and no platform sleep at all for 0.
#include <gtest/gtest.h>

#include <vector>

#include "ausrvc.h"
#include "support/import_patch.h"

using testing_support::ImportPatch;

namespace {

HMODULE Dll() { return GetModuleHandleA("ausrvc.dll"); }

DWORD nextTicks = 0;
DWORD WINAPI FakeTickCount() { return nextTicks; }

std::vector<DWORD> sleeps;
void WINAPI RecordSleep(DWORD ms) { sleeps.push_back(ms); }

}  // namespace

// The system's count as it is, except that 0 - once every 49.7 days - is reported as 1.
TEST(ClockTest, TickCountIsTheSystemsWithZeroReportedAsOne) {
    const DWORD before = GetTickCount();
    const uint32_t real = AuSrvcGetTickCount();
    // Within [before, after] in wrapping arithmetic, one more for a 0 reported as 1.
    EXPECT_LE(static_cast<uint32_t>(real - before), GetTickCount() - before + 1u);

    ImportPatch patch(Dll(), "KERNEL32.dll", "GetTickCount",
                      reinterpret_cast<void*>(FakeTickCount));
    ASSERT_TRUE(patch.Applied());
    const struct {
        DWORD system;
        uint32_t reported;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        nextTicks = c.system;
        EXPECT_EQ(AuSrvcGetTickCount(), c.reported) << c.system;
    }
}

// 0 makes no platform sleep at all (Sleep(0) would give up the time slice); any other
// value is handed to the platform as it is.
TEST(ClockTest, SleepZeroMakesNoPlatformSleep) {
    {
        ImportPatch patch(Dll(), "KERNEL32.dll", "Sleep", reinterpret_cast<void*>(RecordSleep));
        ASSERT_TRUE(patch.Applied());
        sleeps.clear();
        AuSrvcSleep(0);
        EXPECT_TRUE(sleeps.empty());
        AuSrvcSleep(1);
        AuSrvcSleep(60);
        AuSrvcSleep(0xFFFFFFFF);
        EXPECT_EQ(sleeps, (std::vector<DWORD>{1, 60, 0xFFFFFFFF}));
    }
    // The real sleep waits at least as long as asked.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    AuSrvcSleep(60);
    QueryPerformanceCounter(&end);
    EXPECT_GE(1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart, 55.0);
}
