// Worker contexts through the real DLL: start, what they report, stopping them, and
// many threads handing work to many workers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"

#include <tlhelp32.h>
#include "context_calls.h"
#include "support/pump.h"

using namespace context_calls;
using testing_support::PumpUntil;

namespace {

HINSTANCE Dll() { return GetModuleHandleA("ausrvc.dll"); }

bool ClassRegistered() {
    WNDCLASSA wc;
    return GetClassInfoA(Dll(), AUSRVC_WINDOW_CLASS, &wc) != FALSE;
}

class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ClearCalls(); }
};

}  // namespace

TEST_F(WorkerThreadTest, NullHandlerWritesNeitherOutput) {
    uint64_t context = 0x1111;
    HWND window = reinterpret_cast<HWND>(0x2222);
    EXPECT_EQ(AuSrvcThreadCreate(&context, &window, nullptr), AUSRVC_FAILED);
    EXPECT_EQ(context, 0x1111u);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x2222));
}

namespace {

long ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    long count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

// Without a place for either output there is no way to reach or stop a worker: nothing
// is started and the other output is left alone.
TEST_F(WorkerThreadTest, NullOutputIsRefusedAndStartsNothing) {
    const long threads = ThreadsOfThisProcess();
    ASSERT_GT(threads, 0);
    uint64_t context = 0x1111;
    HWND window = reinterpret_cast<HWND>(0x2222);
    EXPECT_EQ(AuSrvcThreadCreate(nullptr, &window, IgnoreAll), AUSRVC_FAILED);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x2222));
    EXPECT_EQ(AuSrvcThreadCreate(&context, nullptr, IgnoreAll), AUSRVC_FAILED);
    EXPECT_EQ(context, 0x1111u);
    EXPECT_EQ(AuSrvcThreadCreate(nullptr, nullptr, IgnoreAll), AUSRVC_FAILED);
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    EXPECT_FALSE(ClassRegistered());
}

// The context is the worker thread's identifier with the upper half zero, and the window
// is a context window owned by that thread. No start-up is needed.
TEST_F(WorkerThreadTest, StartReportsThreadAndWindow) {
    uint64_t context = ~0ull;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, IgnoreAll), AUSRVC_OK);
    EXPECT_EQ(context >> 32, 0u);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &pid), static_cast<DWORD>(context));
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_NE(static_cast<DWORD>(context), GetCurrentThreadId());
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    EXPECT_STREQ(name, AUSRVC_WINDOW_CLASS);
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
}

// What was queued before the stop runs, in order, before the thread ends; afterwards the
// context is gone for every kind of call.
TEST_F(WorkerThreadTest, WorkPostedBeforeDestroyRunsFirst) {
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_NE(thread, nullptr);
    constexpr uint64_t kItems = 50;
    for (uint64_t i = 0; i < kItems; ++i) {
        ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, i, 0), AUSRVC_OK);
    }
    EXPECT_EQ(AuSrvcThreadDestroy(w.id()), AUSRVC_OK);

    std::vector<Call> got = Calls();
    ASSERT_EQ(got.size(), kItems);
    for (uint64_t i = 0; i < kItems; ++i) {
        EXPECT_EQ(got[i].first, i);
        EXPECT_EQ(got[i].thread, w.id());
    }
    // The destroy returns once the context is closed; the thread ends right after.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(thread);
    EXPECT_FALSE(IsWindow(w.window));

    EXPECT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 0, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcSendMessage(w.id(), WM_USER, 0, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcPostMessage(w.id(), WM_USER, 0, 0), AUSRVC_FAILED);
    EXPECT_EQ(Calls().size(), kItems);
}

// A second destroy, or a destroy of the main context, of an unknown context or of 0,
// returns 0 and leaves every live context serving.
TEST_F(WorkerThreadTest, DestroyOfNonWorkerChangesNothing) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    const DWORD main = GetCurrentThreadId();
    Worker gone = StartWorkerContext();
    Worker kept = StartWorkerContext();
    ASSERT_NE(gone.context, 0u);
    ASSERT_NE(kept.context, 0u);
    ASSERT_EQ(AuSrvcThreadDestroy(gone.id()), AUSRVC_OK);

    DWORD plainThread = 0;
    std::thread([&] { plainThread = GetCurrentThreadId(); }).join();
    for (DWORD context : {gone.id(), main, plainThread, DWORD{0}}) {
        SCOPED_TRACE(context);
        EXPECT_EQ(AuSrvcThreadDestroy(context), AUSRVC_OK);
    }
    ASSERT_EQ(AuSrvcChangeContext(kept.id(), RecordCall, 1, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(main, RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 3, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(3));
    EXPECT_EQ(Calls().size(), 3u);
    AuSrvcThreadDestroy(kept.id());
    AuSrvcShutdown();
}

// The class already registered by someone else: the worker cannot make its window. The
// start fails at once, not only when the ready wait runs out.
TEST_F(WorkerThreadTest, WorkerWithoutWindowFailsPromptly) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = Dll();
    wc.lpszClassName = AUSRVC_WINDOW_CLASS;
    ASSERT_NE(RegisterClassA(&wc), 0);

    uint64_t context = ~0ull;
    HWND window = reinterpret_cast<HWND>(0x2222);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(AuSrvcThreadCreate(&context, &window, IgnoreAll), AUSRVC_FAILED);
    EXPECT_LT(GetTickCount64() - started, 4000u);
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x2222));
    ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, Dll()));

    Worker w = StartWorkerContext();
    EXPECT_NE(w.context, 0u);
    AuSrvcThreadDestroy(w.id());
}

// Workers started and stopped one after another: the class comes with the first window
// and goes with the last.
TEST_F(WorkerThreadTest, ClassLivesAsLongAsWorkerWindows) {
    EXPECT_FALSE(ClassRegistered());
    Worker a = StartWorkerContext();
    Worker b = StartWorkerContext();
    ASSERT_NE(a.context, 0u);
    ASSERT_NE(b.context, 0u);
    EXPECT_TRUE(ClassRegistered());
    AuSrvcThreadDestroy(a.id());
    EXPECT_TRUE(ClassRegistered());
    AuSrvcThreadDestroy(b.id());
    EXPECT_FALSE(ClassRegistered());
    Worker c = StartWorkerContext();
    ASSERT_NE(c.context, 0u);
    EXPECT_TRUE(ClassRegistered());
    AuSrvcThreadDestroy(c.id());
    EXPECT_FALSE(ClassRegistered());
}

namespace {

constexpr int kProducers = 4;
constexpr int kWorkers = 3;
constexpr uint64_t kItemsPerProducer = 400;

struct Ran {
    DWORD thread;
    uint64_t first;
};
// One log per worker, written only by that worker's thread.
std::vector<Ran> logs[kWorkers];
std::atomic<int> ranCount{0};

void LogRun(uint64_t first, uint64_t worker) {
    logs[worker].push_back({GetCurrentThreadId(), first});
    ranCount.fetch_add(1);
}

}  // namespace

// Several producers hand work to several workers at once: every accepted item runs
// exactly once, on its target's thread, and each producer's items for one worker run in
// the order it handed them over.
TEST_F(WorkerThreadTest, ProducersToWorkersRunEachItemOnceInOrder) {
    Worker workers[kWorkers];
    for (Worker& w : workers) {
        w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
    }
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint64_t i = 0; i < kItemsPerProducer; ++i) {
                uint64_t target = (i + p) % kWorkers;
                uint64_t first = (static_cast<uint64_t>(p) << 32) | i;
                if (AuSrvcChangeContext(workers[target].id(), LogRun, first, target) == AUSRVC_OK) {
                    accepted.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(accepted.load(), kProducers * static_cast<int>(kItemsPerProducer));
    ASSERT_TRUE(PumpUntil([&] { return ranCount.load() >= accepted.load(); }, 20000));
    for (Worker& w : workers) AuSrvcThreadDestroy(w.id());  // the logs are settled now

    std::vector<std::vector<int>> times(kProducers, std::vector<int>(kItemsPerProducer, 0));
    for (int target = 0; target < kWorkers; ++target) {
        SCOPED_TRACE(target);
        std::vector<int64_t> last(kProducers, -1);
        for (const Ran& r : logs[target]) {
            ASSERT_EQ(r.thread, workers[target].id());
            int p = static_cast<int>(r.first >> 32);
            int64_t i = static_cast<int64_t>(r.first & 0xFFFFFFFFu);
            ASSERT_LT(p, kProducers);
            ASSERT_LT(i, static_cast<int64_t>(kItemsPerProducer));
            EXPECT_EQ(static_cast<int>((i + p) % kWorkers), target);
            EXPECT_GT(i, last[p]) << "producer " << p;
            last[p] = i;
            ++times[p][i];
        }
    }
    for (int p = 0; p < kProducers; ++p) {
        for (uint64_t i = 0; i < kItemsPerProducer; ++i) {
            ASSERT_EQ(times[p][i], 1) << "producer " << p << " item " << i;
        }
    }
}
