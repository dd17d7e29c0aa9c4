// Handing calls over to contexts and messaging them, through the real DLL: where the
// calls run, what they receive, instance bindings, and the messages' paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "ausrvc.h"
#include "context_calls.h"
#include "support/pump.h"

using namespace context_calls;
using testing_support::PumpPending;

namespace {

constexpr uint64_t kFirst = 0xFEDCBA9876543210ull;
constexpr uint64_t kSecond = 0x8000000000000001ull;

// The test thread is the main context; one worker runs beside it.
class ContextSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearCalls();
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        main_ = GetCurrentThreadId();
        worker_ = StartWorkerContext();
        ASSERT_NE(worker_.context, 0u);
    }
    void TearDown() override {
        if (worker_.context) AuSrvcThreadDestroy(worker_.id());
        AuSrvcShutdown();
    }

    // Runs fn on a thread that is not a context and waits for it.
    static int32_t OnOtherThread(const std::function<int32_t()>& fn) {
        int32_t result = 0;
        std::thread t([&] { result = fn(); });
        t.join();
        return result;
    }

    // Runs fn on the worker thread (as a work item) and waits for its result.
    int32_t OnWorker(int32_t (*fn)(uint64_t, uint64_t), uint64_t first, uint64_t second) {
        runOnWorker = fn;
        workerResult = -1;
        workerDone = false;
        EXPECT_EQ(AuSrvcChangeContext(worker_.id(), RunOnWorker, first, second), AUSRVC_OK);
        EXPECT_TRUE(testing_support::PumpUntil([] { return workerDone.load(); }));
        return workerResult;
    }

    static inline int32_t (*runOnWorker)(uint64_t, uint64_t) = nullptr;
    static inline std::atomic<int32_t> workerResult{-1};
    static inline std::atomic<bool> workerDone{false};
    static void RunOnWorker(uint64_t first, uint64_t second) {
        workerResult = runOnWorker(first, second);
        workerDone = true;
    }

    DWORD main_ = 0;
    Worker worker_;
};

}  // namespace

// Each hand-over runs its callback once, on the target's thread, with the arguments it
// was given: all 64 bits, except the instance form's first argument, widened from 32.
TEST_F(ContextSwitchTest, HandOverRunsOnTargetThreadWithArgumentsUnchanged) {
    const uint32_t kInstance = 77;
    ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance, worker_.context), AUSRVC_OK);
    const DWORD main = main_, worker = worker_.id();

    struct Case {
        const char* name;
        std::function<int32_t()> handOver;
        DWORD thread;
        uint64_t first;
    };
    const Case cases[] = {
        {"Yield on the main context", [] { return AuSrvcYield(RecordCall, kFirst, kSecond); }, main,
         kFirst},
        {"Yield on a worker",
         [this] {
             return OnWorker([](uint64_t f, uint64_t s) { return AuSrvcYield(RecordCall, f, s); },
                             kFirst, kSecond);
         },
         worker, kFirst},
        {"YieldToMain from another thread",
         [] {
             return OnOtherThread([] { return AuSrvcYieldToMain(RecordCall, kFirst, kSecond); });
         },
         main, kFirst},
        {"ChangeContext to a worker",
         [worker] { return AuSrvcChangeContext(worker, RecordCall, kFirst, kSecond); }, worker,
         kFirst},
        {"ChangeContext to the main context from another thread",
         [main] {
             return OnOtherThread(
                 [main] { return AuSrvcChangeContext(main, RecordCall, kFirst, kSecond); });
         },
         main, kFirst},
        {"ChangeContext to the caller's own context",
         [main] { return AuSrvcChangeContext(main, RecordCall, kFirst, kSecond); }, main, kFirst},
        {"ChangeContextByInstance, first widened from 32 bits",
         [] { return AuSrvcChangeContextByInstance(kInstance, RecordCall, 0xFFFFFFFFu, kSecond); },
         worker, 4294967295ull},
    };
    constexpr uint64_t kMarker = 0x4D41524B;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        ASSERT_EQ(c.handOver(), AUSRVC_OK);
        ASSERT_TRUE(WaitForCalls(1));
        // A marker behind it on the same thread: once it has run, a second run of the
        // hand-over, queued before it, would have shown.
        ASSERT_EQ(AuSrvcChangeContext(c.thread, RecordCall, kMarker, 0), AUSRVC_OK);
        ASSERT_TRUE(WaitForCalls(2));
        std::vector<Call> got = Calls();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].thread, c.thread);
        EXPECT_EQ(got[0].first, c.first);
        EXPECT_EQ(got[0].second, kSecond);
        EXPECT_EQ(got[1].first, kMarker);
    }
}

// A yield inside a callback goes behind the work already queued for the context.
TEST_F(ContextSwitchTest, YieldFromCallbackQueuesBehindWaitingWork) {
    ASSERT_EQ(AuSrvcYield([](uint64_t, uint64_t) { AuSrvcYield(RecordCall, 3, 0); }, 0, 0),
              AUSRVC_OK);
    ASSERT_EQ(AuSrvcYield(RecordCall, 1, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcYield(RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(3));
    std::vector<Call> got = Calls();
    ASSERT_EQ(got.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].first, i + 1);
}

TEST_F(ContextSwitchTest, GetContextWritesTheThreadIdWidened) {
    EXPECT_EQ(AuSrvcGetContext(nullptr), AUSRVC_FAILED);
    uint64_t context = ~0ull;
    EXPECT_EQ(AuSrvcGetContext(&context), AUSRVC_OK);
    EXPECT_EQ(context, static_cast<uint64_t>(GetCurrentThreadId()));
    // Any thread, context or not.
    OnOtherThread([] {
        uint64_t other = ~0ull;
        AuSrvcGetContext(&other);
        EXPECT_EQ(other, static_cast<uint64_t>(GetCurrentThreadId()));
        return 0;
    });
}

// The first binding of an instance wins; context 0 means the caller; only the low 32
// bits of the bound value name the context; the context itself is not checked.
TEST_F(ContextSwitchTest, InstanceBindings) {
    Worker other = StartWorkerContext();
    ASSERT_NE(other.context, 0u);

    EXPECT_EQ(AuSrvcBindInstanceToContext(5, worker_.context), AUSRVC_OK);
    EXPECT_EQ(AuSrvcBindInstanceToContext(5, other.context), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcBindInstanceToContext(0, worker_.context), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcBindInstanceToContext(6, 0), AUSRVC_OK);
    EXPECT_EQ(OnWorker([](uint64_t, uint64_t) { return AuSrvcBindInstanceToContext(7, 0); }, 0, 0),
              AUSRVC_OK);
    EXPECT_EQ(AuSrvcBindInstanceToContext(8, (1ull << 32) | other.context), AUSRVC_OK);
    EXPECT_EQ(OnOtherThread([] { return AuSrvcBindInstanceToContext(9, 0); }), AUSRVC_OK);
    // Any upper half, the ones the library uses for bindings of its own included.
    EXPECT_EQ(AuSrvcBindInstanceToContext(30, (2ull << 32) | other.context), AUSRVC_OK);
    EXPECT_EQ(AuSrvcBindInstanceToContext(31, (3ull << 32) | other.context), AUSRVC_OK);
    EXPECT_EQ(AuSrvcBindInstanceToContext(32, (0xFFFFFFFFull << 32) | worker_.context), AUSRVC_OK);

    const struct {
        uint32_t instance;
        DWORD thread;  // 0: nothing may run
    } cases[] = {{5, worker_.id()}, {6, main_},       {7, worker_.id()}, {8, other.id()}, {9, 0},
                 {30, other.id()},  {31, other.id()}, {32, worker_.id()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        ClearCalls();
        int32_t result = AuSrvcChangeContextByInstance(c.instance, RecordCall, c.instance, 0);
        if (c.thread == 0) {
            EXPECT_EQ(result, AUSRVC_FAILED);
            continue;
        }
        ASSERT_EQ(result, AUSRVC_OK);
        ASSERT_TRUE(WaitForCalls(1));
        EXPECT_EQ(Calls()[0].thread, c.thread);
        EXPECT_EQ(Calls()[0].first, c.instance);
    }
    AuSrvcThreadDestroy(other.id());
}

// A binding outlives its context: work for it fails from then on, and the instance
// cannot be bound anew.
TEST_F(ContextSwitchTest, BindingToDestroyedWorkerFailsAndStays) {
    Worker gone = StartWorkerContext();
    ASSERT_NE(gone.context, 0u);
    ASSERT_EQ(AuSrvcBindInstanceToContext(12, gone.context), AUSRVC_OK);
    AuSrvcThreadDestroy(gone.id());

    EXPECT_EQ(AuSrvcChangeContextByInstance(12, RecordCall, 1, 2), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcBindInstanceToContext(12, worker_.context), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcChangeContextByInstance(12, RecordCall, 1, 2), AUSRVC_FAILED);
    PumpPending();
    AuSrvcThreadDestroy(worker_.id());  // whatever was wrongly queued there has run now
    worker_.context = 0;
    EXPECT_TRUE(Calls().empty());
}

namespace {

struct Seen {
    DWORD thread;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::mutex seenMutex;
std::vector<Seen> seen;

std::vector<Seen> SeenMessages() {
    std::lock_guard<std::mutex> lock(seenMutex);
    return seen;
}

constexpr UINT kAnswered = WM_USER + 1;  // the handler answers 42
constexpr UINT kIgnored = WM_USER + 2;   // the handler answers 0

LRESULT CALLBACK Watcher(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message < WM_USER && message != WM_SETTEXT) return 0;
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back({GetCurrentThreadId(), message, wParam, lParam});
    }
    return message == kAnswered ? 42 : 0;
}

class ContextMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        worker_ = StartWorkerContext(Watcher);
        ASSERT_NE(worker_.context, 0u);
    }
    void TearDown() override { AuSrvcThreadDestroy(worker_.id()); }
    Worker worker_;
};

}  // namespace

// Sent messages reach the handler on the worker's thread with their parameters intact,
// and the call answers 0 whatever the handler did.
TEST_F(ContextMessageTest, SendReachesHandlerOnWorkerThread) {
    const WPARAM w = 0xFFFFFFFF00000001ull;
    const LPARAM l = static_cast<LPARAM>(0x8000000000000002ull);
    EXPECT_EQ(AuSrvcSendMessage(worker_.id(), kAnswered, w, l), AUSRVC_OK);
    EXPECT_EQ(AuSrvcSendMessage(worker_.id(), kIgnored, w, l), AUSRVC_OK);
    // Sending waits for the handler: both are there already.
    std::vector<Seen> got = SeenMessages();
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].thread, worker_.id());
        EXPECT_EQ(got[i].message, i == 0 ? kAnswered : kIgnored);
        EXPECT_EQ(got[i].wParam, w);
        EXPECT_EQ(got[i].lParam, l);
    }
}

// A message the handler leaves (answers 0) gets default processing: the window takes the
// text it was sent.
TEST_F(ContextMessageTest, UnhandledMessageGetsDefaultProcessing) {
    const char text[] = "worker text";
    ASSERT_EQ(AuSrvcSendMessage(worker_.id(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)),
              AUSRVC_OK);
    char back[32] = {};
    EXPECT_EQ(GetWindowTextA(worker_.window, back, sizeof back), static_cast<int>(strlen(text)));
    EXPECT_STREQ(back, text);
}

// The main context has no handler: everything sent to it gets default processing.
TEST_F(ContextMessageTest, MainContextMessagesGetDefaultProcessing) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    const DWORD main = GetCurrentThreadId();
    const char text[] = "main text";
    EXPECT_EQ(AuSrvcSendMessage(main, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)), AUSRVC_OK);
    char back[32] = {};
    EXPECT_EQ(AuSrvcSendMessage(main, WM_GETTEXT, sizeof back, reinterpret_cast<LPARAM>(back)),
              AUSRVC_OK);
    EXPECT_STREQ(back, text);
    AuSrvcShutdown();
}

TEST_F(ContextMessageTest, PostReachesHandlerOnWorkerThread) {
    EXPECT_EQ(AuSrvcPostMessage(worker_.id(), kIgnored, 7, -7), AUSRVC_OK);
    ASSERT_TRUE(testing_support::PumpUntil([] { return !SeenMessages().empty(); }));
    std::vector<Seen> got = SeenMessages();
    EXPECT_EQ(got[0].thread, worker_.id());
    EXPECT_EQ(got[0].message, kIgnored);
    EXPECT_EQ(got[0].wParam, 7u);
    EXPECT_EQ(got[0].lParam, -7);
}

// The reserved numbers are refused and nothing reaches the worker: a work message would
// run the item behind lParam, a quit message would end the worker.
TEST_F(ContextMessageTest, ReservedNumbersAreRefused) {
    ClearCalls();
    struct {
        WorkItemCallback callback;
        uint64_t first, second;
    } lookalike = {RecordCall, 1, 2};
    const LPARAM l = reinterpret_cast<LPARAM>(&lookalike);
    const struct {
        const char* name;
        int32_t (*deliver)(uint32_t, uint32_t, WPARAM, LPARAM);
        UINT message;
    } cases[] = {
        {"send quit", AuSrvcSendMessage, WM_AVSRVC_QUIT},
        {"send work", AuSrvcSendMessage, WM_AVSRVC_WORK},
        {"post quit", AuSrvcPostMessage, WM_AVSRVC_QUIT},
        {"post work", AuSrvcPostMessage, WM_AVSRVC_WORK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.deliver(worker_.id(), c.message, 0, l), AUSRVC_FAILED);
    }
    // The worker is still serving, and nothing reached it before this item.
    ASSERT_EQ(AuSrvcChangeContext(worker_.id(), RecordCall, 3, 4), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].first, 3u);
    EXPECT_TRUE(SeenMessages().empty());
}
