// The C++ layer in ausrvc.hpp, used through the real DLL: a callable handed over is run or
// destroyed exactly once, on the thread the ownership rule names, on every path (also when a
// hand-over races the end of its context); futures, handlers and timers keep their promises;
// owners release what they hold once; the readers and address helpers return what the C
// functions give. Compiled with -Wconversion: code that uses the layer meets one context
// type only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ausrvc.hpp"
#include "import_hook.h"
#include "layer_fixture.h"
#include "support/alloc_counter.h"
#include "support/files.h"
#include "support/pump.h"

using ausrvc::Context;
using ausrvc::ContextId;
using layer_fixture::Count;
using layer_fixture::Event;
using layer_fixture::LayerPlugIn;
using layer_fixture::NewCount;
using layer_fixture::Tracked;
using testing_support::ImportHook;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;
using testing_support::TempDir;
using namespace std::chrono_literals;

namespace {

ContextId Self() { return static_cast<ContextId>(GetCurrentThreadId()); }

// Whether the context is registered: a post to it is accepted.
bool Registered(ContextId context) {
    return AuSrvcPostMessage(context, WM_APP + 6, 0, 0) == AUSRVC_OK;
}

// What happened to the callables a test hands over, for checks after the fact.
struct Ran {
    std::atomic<int> count{0};
    std::atomic<ContextId> on{0};
    void operator()() {
        on = Self();
        ++count;
    }
};

}  // namespace

// --- Contexts --------------------------------------------------------------------------

// A Context is a small value naming a context by thread, as the main context or by instance;
// one naming none refuses everything.
TEST(CppContextTest, ValuesNameContextsAndCompare) {
    static_assert(std::is_trivially_copyable_v<Context>);
    static_assert(std::is_same_v<decltype(ausrvc::ThisContext().id()), ContextId>);
    uint64_t wide = 0;
    ASSERT_EQ(AuSrvcGetContext(&wide), AUSRVC_OK);
    EXPECT_EQ(ausrvc::ToContextId(wide), Self());

    const Context self = ausrvc::ThisContext();
    EXPECT_EQ(self.id(), Self());
    EXPECT_TRUE(self.IsCurrent());
    EXPECT_EQ(self, Context(Self()));
    std::atomic<bool> currentElsewhere{true};
    std::thread([&] { currentElsewhere = self.IsCurrent(); }).join();
    EXPECT_FALSE(currentElsewhere.load());

    constexpr Context main = ausrvc::MainContext();
    static_assert(main.IsMain() && main.id() == 0 && main != Context());
    constexpr Context instance = ausrvc::InstanceContext(0x7301);
    static_assert(instance.instance() == 0x7301 && instance != ausrvc::InstanceContext(0x7302));
    EXPECT_FALSE(main.IsCurrent());
    EXPECT_FALSE(main.Send(WM_APP + 5, 0, 0).has_value());
    EXPECT_FALSE(main.Bind(0x7303));

    const Context none;
    EXPECT_FALSE(none);
    EXPECT_EQ(Context(0), none);
    EXPECT_FALSE(none.Post([] {}));
    EXPECT_FALSE(none.Send(WM_APP + 5, 0, 0).has_value());
    EXPECT_FALSE(none.Notify(WM_APP + 5, 0, 0));
    EXPECT_FALSE(none.Bind(0x7304));
    EXPECT_FALSE(none.IsCurrent());
}

// A callable runs on the context it was handed to and is destroyed there, right after it
// ran; nothing of it is left.
TEST(CppContextTest, PostRunsOnTheTargetAndDestroysTheCallableThere) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    Count count = NewCount();
    count->watched = worker.id();
    auto ran = std::make_shared<Ran>();
    const std::string text = "captured by value, longer than any short-string buffer";
    const long before = LiveAllocations();
    ASSERT_TRUE(worker.Post([ran, text, t = Tracked(count)] {
        if (text.size() > 40) (*ran)();
    }));
    ASSERT_TRUE(PumpUntil([&] { return count->alive.load() == 0; }));
    EXPECT_EQ(ran->count.load(), 1);
    EXPECT_EQ(ran->on.load(), worker.id());
    EXPECT_EQ(count->destroyedOnWatched.load(), 1);
    EXPECT_EQ(LiveAllocations(), before);
}

// Every hand-over the library refuses has queued nothing and has destroyed its callable on
// the calling thread by the time it returns false.
TEST(CppContextTest, RefusedHandOversDestroyTheCallableOnTheCallingThread) {
    struct Case {
        const char* name;
        Context target;
    } cases[] = {
        {"no start-up, so no main context", ausrvc::MainContext()},
        {"no such context", Context(0x7FFFFFF0u)},
        {"an unbound instance", ausrvc::InstanceContext(0x7E57)},
        {"a thread that is no context", ausrvc::ThisContext()},
        {"no context named", Context()},
    };
    Count count = NewCount();
    count->watched = Self();
    const long before = LiveAllocations();
    int destroyed = 0;
    for (const Case& c : cases) {
        EXPECT_FALSE(c.target.Post(Tracked(count))) << c.name;
        EXPECT_FALSE(ausrvc::Post(c.target, Tracked(count))) << c.name;
        EXPECT_EQ(count->alive.load(), 0) << c.name;
        destroyed += 2 * (c.target ? 2 : 1);  // each argument, and each box made
        EXPECT_EQ(count->destroyedOnWatched.load(), destroyed) << c.name;
    }
    EXPECT_EQ(LiveAllocations(), before);
    testing_support::PumpPending();
    EXPECT_EQ(count->runs.load(), 0);
}

// main -> a bound instance (a worker) -> that worker's own context -> main, each hop on the
// thread its context names.
TEST(CppContextTest, HandOverByInstanceToItselfAndToMain) {
    constexpr uint32_t kInstance = 0x7101;
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    const Context main = ausrvc::ThisContext();
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker.context().Bind(kInstance));
    EXPECT_FALSE(worker.context().Bind(kInstance));  // the first binding stays

    std::atomic<int> hops{0};
    std::atomic<bool> wrongThread{false};
    const ContextId workerId = worker.id();
    ASSERT_TRUE(ausrvc::InstanceContext(kInstance).Post([&] {
        wrongThread = wrongThread || Self() != workerId;
        ++hops;
        const bool queued = ausrvc::Post(ausrvc::ThisContext(), [&] {
            wrongThread = wrongThread || Self() != workerId;
            ++hops;
            const bool back = ausrvc::MainContext().Post([&] {
                wrongThread = wrongThread || !main.IsCurrent();
                ++hops;
            });
            if (!back) wrongThread = true;
        });
        if (!queued) wrongThread = true;
    }));
    EXPECT_TRUE(PumpUntil([&] { return hops.load() == 3; }));
    EXPECT_FALSE(wrongThread.load());
}

// Send returns what the handler answered; Notify posts to it.
TEST(CppContextTest, SendReturnsTheHandlersAnswerAndNotifyReachesIt) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    std::atomic<int> notes{0};
    auto worker = ausrvc::WorkerContext::Create([&notes](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_APP + 5) return static_cast<LRESULT>(wParam * 2);
        if (message == WM_APP + 7) ++notes;
        return LRESULT{0};
    });
    ASSERT_TRUE(worker);
    const Context context = worker;
    EXPECT_EQ(context.Send(WM_APP + 5, 21, 0), std::optional<LRESULT>(42));
    EXPECT_EQ(context.Send(WM_APP + 8, 0, 0), std::optional<LRESULT>(0));  // left to default
    EXPECT_FALSE(context.Send(WM_AVSRVC_WORK, 0, 0).has_value());
    EXPECT_FALSE(context.Send(WM_AVSRVC_QUIT, 0, 0).has_value());
    EXPECT_TRUE(context.Notify(WM_APP + 7, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return notes.load() == 1; }));
    // The main context has no handler: default processing, answer 0.
    EXPECT_EQ(ausrvc::ThisContext().Send(WM_APP + 5, 21, 0), std::optional<LRESULT>(0));
    worker.reset();
    EXPECT_FALSE(context.Send(WM_APP + 5, 21, 0).has_value());
    EXPECT_FALSE(context.Notify(WM_APP + 7, 0, 0));
}

namespace {

// A callable whose copy throws, as a copy of a captured string does when memory runs out.
struct ThrowingCopy {
    explicit ThrowingCopy(Count c) : count(std::move(c)) { ++count->alive; }
    ThrowingCopy(const ThrowingCopy&) { throw std::bad_alloc(); }
    ThrowingCopy& operator=(const ThrowingCopy&) = delete;
    ~ThrowingCopy() {
        if (count) --count->alive;
    }
    void operator()() const {}
    LRESULT operator()(UINT, WPARAM, LPARAM) const { return 0; }
    Count count;
};

}  // namespace

// Every way of handing a callable over catches the copy's exception: false, an empty owner,
// or a future that carries it.
TEST(CppContextTest, ACopyThatThrowsFailsTheHandOver) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    Count count = NewCount();
    const ThrowingCopy callable(count);
    const long before = LiveAllocations();
    struct Case {
        const char* name;
        std::function<bool()> handOver;
    } cases[] = {
        {"Context::Post", [&] { return worker.context().Post(callable); }},
        {"Post", [&] { return ausrvc::Post(ausrvc::MainContext(), callable); }},
        {"WorkerContext::Post", [&] { return worker.Post(callable); }},
        {"Timer::Start", [&] { return static_cast<bool>(ausrvc::Timer::Start(1ms, callable)); }},
        {"WorkerContext::Create",
         [&] { return static_cast<bool>(ausrvc::WorkerContext::Create(callable)); }},
    };
    for (const Case& c : cases) {
        bool result = true;
        EXPECT_NO_THROW(result = c.handOver()) << c.name;
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(count->alive.load(), 1) << c.name;  // the original only
    }
    {
        std::future<void> reply = ausrvc::Invoke(worker, callable);
        EXPECT_THROW(reply.get(), std::bad_alloc);
    }
    EXPECT_EQ(LiveAllocations(), before);
}

// --- Post and reply ---------------------------------------------------------------------

// Invoke's future carries the callable's result or exception; work that is not run leaves
// it broken.
TEST(CppInvokeTest, TheFutureCarriesResultsExceptionsAndWorkNotRun) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    std::future<ContextId> where = ausrvc::Invoke(worker, [] { return Self(); });
    std::future<void> done = ausrvc::Invoke(worker.context(), [] {});
    std::future<int> failed =
        ausrvc::Invoke(worker, []() -> int { throw std::runtime_error("from the worker"); });
    EXPECT_EQ(where.get(), worker.id());
    EXPECT_NO_THROW(done.get());
    try {
        failed.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from the worker");
    }

    auto expectBroken = [](std::future<int>& f, const char* why) {
        ASSERT_EQ(f.wait_for(0s), std::future_status::ready) << why;
        try {
            f.get();
            ADD_FAILURE() << why << ": no exception";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise) << why;
        }
    };
    std::future<int> refused = ausrvc::Invoke(Context(0x7FFFFFF0u), [] { return 1; });
    expectBroken(refused, "refused");
    int (*nullFunction)() = nullptr;
    std::future<int> null = ausrvc::Invoke(worker, nullFunction);
    expectBroken(null, "a null function");

    // Queued behind a WM_QUIT, so the worker's end drops it unrun.
    Event gate, holding;
    ASSERT_TRUE(layer_fixture::HoldWorker(worker, gate, holding, true));
    ASSERT_TRUE(holding.Wait());
    std::future<int> dropped = ausrvc::Invoke(worker, [] { return 2; });
    gate.Set();
    worker.reset();
    expectBroken(dropped, "dropped at the worker's end");
}

// --- Start-up ---------------------------------------------------------------------------

// The last shut-down destroys the work still queued for the main context, unrun, inside the
// reset on the main thread; an inner shut-down keeps it.
TEST(CppStartupTest, TheLastShutdownDestroysMainsQueuedWorkThere) {
    Count count = NewCount();
    count->watched = Self();
    ausrvc::Startup outer;
    ASSERT_TRUE(outer);
    {
        ausrvc::Startup inner;
        ASSERT_TRUE(inner);
        ASSERT_TRUE(ausrvc::MainContext().Post(Tracked(count)));
        ASSERT_TRUE(ausrvc::ThisContext().Post(Tracked(count)));
    }
    EXPECT_EQ(count->alive.load(), 2) << "an inner shut-down dropped main's work";
    outer.reset();
    EXPECT_FALSE(outer);
    EXPECT_EQ(count->alive.load(), 0);
    EXPECT_EQ(count->destroyedOnWatched.load(), 4);  // two arguments, two boxes
    testing_support::PumpPending();
    EXPECT_EQ(count->runs.load(), 0);
    EXPECT_FALSE(ausrvc::MainContext().Post([] {}));
}

// The library refuses a last shut-down off the main thread: the owner keeps its start-up
// (and main keeps its work) until it is reset on the main thread.
TEST(CppStartupTest, ALastShutdownOffTheMainThreadKeepsTheStartup) {
    Count count = NewCount();
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ASSERT_TRUE(ausrvc::MainContext().Post(Tracked(count)));
    std::thread([&library] { library.reset(); }).join();
    EXPECT_TRUE(library);
    EXPECT_EQ(count->alive.load(), 1);
    ausrvc::Startup moved = std::move(library);
    EXPECT_FALSE(library);  // NOLINT: the moved-from state is part of the contract
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(count->alive.load(), 0);
}

// Producers hand callables to main without pause while main starts, runs some of them and
// makes its last shut-down, over and over: each callable has run once, was destroyed unrun
// with the ended main context, or was refused, and nothing is left.
TEST(CppStartupTest, MainWorkRacingRepeatedLastShutdownsIsEachRunOrDestroyed) {
    Count count = NewCount();
    std::atomic<bool> stop{false};
    std::atomic<long> accepted{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&] {
            while (!stop) accepted += ausrvc::MainContext().Post(Tracked(count)) ? 1 : 0;
        });
    }
    for (int cycle = 0; cycle < 300; ++cycle) {
        ausrvc::Startup library;
        EXPECT_TRUE(library);
        const int before = count->runs.load();
        PumpUntil([&] { return count->runs.load() > before; });
    }
    stop = true;
    for (auto& p : producers) p.join();
    EXPECT_GT(accepted.load(), 0);
    EXPECT_GT(count->runs.load(), 0);
    EXPECT_EQ(count->alive.load(), 0);
}

// --- Worker contexts -------------------------------------------------------------------

TEST(CppWorkerContextTest, OwnsOneWorkerAndDestroysItOnce) {
    ContextId id = 0;
    {
        auto worker = ausrvc::WorkerContext::Create();
        ASSERT_TRUE(worker);
        id = worker.id();
        EXPECT_NE(worker.window(), nullptr);
        EXPECT_EQ(worker.context(), Context(id));
        EXPECT_TRUE(Registered(id));

        ausrvc::WorkerContext moved = std::move(worker);
        EXPECT_FALSE(worker);  // NOLINT: the moved-from state is part of the contract
        EXPECT_EQ(worker.id(), 0u);
        EXPECT_FALSE(worker.Post([] {}));
        worker.reset();  // an empty owner destroys nothing
        EXPECT_TRUE(Registered(id));
        EXPECT_EQ(moved.id(), id);
    }
    EXPECT_FALSE(Registered(id));

    auto a = ausrvc::WorkerContext::Create();
    auto b = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(a && b);
    const ContextId replaced = a.id();
    const ContextId kept = b.id();
    a = std::move(b);
    EXPECT_FALSE(Registered(replaced));
    EXPECT_TRUE(Registered(kept));
    EXPECT_EQ(a.id(), kept);
}

namespace {

LRESULT CALLBACK CHandler(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_APP + 5 ? 11 : 0;
}

}  // namespace

// Any callable of either shape is a handler: it answers on the worker's thread, and a
// capturing one is destroyed with its worker. A null one gives an empty owner.
TEST(CppWorkerContextTest, HandlersAreAnyCallable) {
    Count count = NewCount();
    std::atomic<ContextId> answeredOn{0};
    auto capture = [&answeredOn, t = Tracked(count)](HWND window, UINT message, WPARAM,
                                                     LPARAM) -> LRESULT {
        answeredOn = Self();
        return window && message == WM_APP + 5 ? 33 : 0;
    };
    const std::function<LRESULT(UINT, WPARAM, LPARAM)> function =
        [](UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_APP + 5 ? 44 : 0; };
    struct Case {
        const char* name;
        std::function<ausrvc::WorkerContext()> create;
        LRESULT answer;
    } cases[] = {
        {"a C handler", [] { return ausrvc::WorkerContext::Create(&CHandler); }, 11},
        {"a lambda without captures",
         [] {
             return ausrvc::WorkerContext::Create(
                 [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                     return message == WM_APP + 5 ? 22 : 0;
                 });
         },
         22},
        {"a capturing lambda", [&] { return ausrvc::WorkerContext::Create(capture); }, 33},
        {"a std::function", [&] { return ausrvc::WorkerContext::Create(function); }, 44},
        {"no handler", [] { return ausrvc::WorkerContext::Create(); }, 0},
    };
    for (const Case& c : cases) {
        auto worker = c.create();
        ASSERT_TRUE(worker) << c.name;
        EXPECT_EQ(worker.context().Send(WM_APP + 5, 0, 0), std::optional<LRESULT>(c.answer))
            << c.name;
        EXPECT_EQ(worker.context().Send(WM_APP + 3, 0, 0), std::optional<LRESULT>(0)) << c.name;
    }
    EXPECT_EQ(count->alive.load(), 1) << "the handler's copies outlived their workers";
    auto lastOne = ausrvc::WorkerContext::Create(capture);
    ASSERT_TRUE(lastOne);
    ASSERT_TRUE(lastOne.context().Send(WM_APP + 5, 0, 0));
    EXPECT_EQ(answeredOn.load(), lastOne.id());

    LRESULT(CALLBACK * nullHandler)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    EXPECT_FALSE(ausrvc::WorkerContext::Create(nullHandler));
    EXPECT_FALSE(ausrvc::WorkerContext::Create(std::function<LRESULT(UINT, WPARAM, LPARAM)>()));
}

// A handler is destroyed once it can no longer be called: after the worker has ended, for a
// reset on another thread; at once, for a reset from the worker's own work; after the call
// under way, for a reset from inside the handler, which keeps its captures until it returns.
TEST(CppWorkerContextTest, AHandlerIsDestroyedOnceItCanNoLongerBeCalled) {
    enum class From { kOtherThread, kOwnWork, kInsideTheHandler };
    for (const From from : {From::kOtherThread, From::kOwnWork, From::kInsideTheHandler}) {
        SCOPED_TRACE(static_cast<int>(from));
        Count count = NewCount();
        auto worker = std::make_unique<ausrvc::WorkerContext>();
        std::atomic<int> aliveAfterReset{-1};
        *worker = ausrvc::WorkerContext::Create(
            [&, t = Tracked(count)](UINT message, WPARAM, LPARAM) -> LRESULT {
                if (message != WM_APP + 5) return 0;
                worker->reset();
                aliveAfterReset = t.count->alive.load();
                return 1;
            });
        ASSERT_TRUE(*worker);
        count->watched = worker->id();
        EXPECT_EQ(count->alive.load(), 1);
        if (from == From::kOtherThread) {
            worker->reset();
        } else if (from == From::kOwnWork) {
            std::future<void> reset = ausrvc::Invoke(*worker, [&] { worker->reset(); });
            reset.get();
        } else {
            EXPECT_EQ(worker->context().Send(WM_APP + 5, 0, 0), std::optional<LRESULT>(1));
            EXPECT_EQ(aliveAfterReset.load(), 1) << "destroyed inside its own call";
        }
        EXPECT_EQ(count->alive.load(), 0);
        EXPECT_EQ(count->destroyedOnWatched.load(), from == From::kOtherThread ? 0 : 1);
    }
}

// What a worker never runs, because its loop ended with it queued (a nested loop inside a
// work item took the destroy's quit message, or a WM_QUIT came first), is destroyed unrun on
// the worker's thread as it ends.
TEST(CppWorkerContextTest, WorkDroppedAtItsEndIsDestroyedOnItsThread) {
    for (const bool nestedLoop : {true, false}) {
        SCOPED_TRACE(nestedLoop ? "destroyed, quit taken by a nested loop" : "ended by WM_QUIT");
        Count count = NewCount();
        std::atomic<bool> queued{false};
        Event handedOver;
        auto worker = ausrvc::WorkerContext::Create();
        ASSERT_TRUE(worker);
        count->watched = worker.id();
        HWND window = worker.window();
        ASSERT_TRUE(worker.Post([&] {
            if (!nestedLoop) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
            queued = ausrvc::ThisContext().Post(Tracked(count));
            handedOver.Set();
            if (!nestedLoop) return;
            // A modal loop's worth: it takes the quit message that the destroy posts.
            const ULONGLONG deadline = GetTickCount64() + 10000;
            MSG msg;
            while (!PeekMessageA(&msg, nullptr, WM_AVSRVC_QUIT, WM_AVSRVC_QUIT, PM_REMOVE) &&
                   GetTickCount64() < deadline) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
            }
        }));
        ASSERT_TRUE(handedOver.Wait());
        ASSERT_TRUE(queued.load());
        if (!nestedLoop) {
            ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
        }
        worker.reset();
        EXPECT_EQ(count->alive.load(), 0);
        EXPECT_EQ(count->destroyedOnWatched.load(), 2);  // the argument and the box
        EXPECT_EQ(count->runs.load(), 0);
    }
}

// A worker destroyed from its own work item ends after that item; what was queued behind it
// is destroyed on its thread.
TEST(CppWorkerContextTest, AResetOnItsOwnThreadDropsWhatComesAfter) {
    Count count = NewCount();
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    const ContextId id = worker.id();
    count->watched = id;
    std::atomic<bool> queued{false};
    std::future<void> reset = ausrvc::Invoke(worker, [&] {
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
        queued = ausrvc::ThisContext().Post(Tracked(count));
        worker.reset();
    });
    reset.get();
    EXPECT_TRUE(queued.load());
    EXPECT_TRUE(PumpUntil([&] { return count->alive.load() == 0; }));
    EXPECT_EQ(count->runs.load(), 0);
    EXPECT_EQ(count->destroyedOnWatched.load(), 2);
    EXPECT_FALSE(Registered(id));
}

namespace {

// One hand-over of the storm: where it went and what became of it.
struct Item {
    std::atomic<ContextId> target{0};
    std::atomic<int> result{-1};
    std::atomic<int> runs{0};
    std::atomic<ContextId> ranOn{0};
    std::atomic<int> releases{0};
    std::atomic<int> releasedBeforeAnswer{0};
};

// Counts its destruction in its item; a moved-from probe counts nothing.
struct Probe {
    explicit Probe(Item* i) : item(i) {}
    Probe(Probe&& other) noexcept : item(std::exchange(other.item, nullptr)) {}
    Probe(const Probe&) = delete;
    ~Probe() {
        if (item) ++item->releases;
    }
    Item* item;
};

}  // namespace

// Rounds in which producers hand work to a fresh worker while the main thread destroys it:
// each accepted callable runs once on its target or is destroyed unrun with the worker, each
// refused one is destroyed before its hand-over returns and never runs, and each is
// destroyed exactly once.
TEST(CppWorkerContextTest, HandOversRacingItsEndAreEachRunOrDestroyedOnce) {
    constexpr int kProducers = 4;
    constexpr int kRounds = 120;
    constexpr int kPerRound = 25;  // per producer
    std::vector<Item> items(static_cast<size_t>(kProducers * kRounds * kPerRound));
    std::atomic<ContextId> current{0};
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    std::atomic<int> attempted{0};
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    const long before = LiveAllocations();
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round.load() < r) SwitchToThread();
                const Context target(current.load());
                for (int i = 0; i < kPerRound; ++i) {
                    if (i == 1) ++attempted;
                    Item& item =
                        items[static_cast<size_t>(((r - 1) * kProducers + p) * kPerRound + i)];
                    item.target = target.id();
                    const bool ok = target.Post([&item, probe = Probe(&item)] {
                        ++item.runs;
                        item.ranOn = Self();
                    });
                    if (!ok && item.releases.load() == 1) ++item.releasedBeforeAnswer;
                    item.result = ok ? 1 : 0;
                }
                ++finished;
            }
        });
    }
    for (int r = 1; r <= kRounds; ++r) {
        auto worker = ausrvc::WorkerContext::Create();
        current = worker.id();
        finished = 0;
        attempted = 0;
        round = r;
        while (attempted.load() == 0) SwitchToThread();
        worker.reset();  // while the producers hand work to it
        while (finished.load() < kProducers) SwitchToThread();
    }
    for (std::thread& t : producers) t.join();

    int accepted = 0;
    int run = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        ASSERT_NE(item.target.load(), 0u) << "item " << i << ": no worker";
        ASSERT_EQ(item.releases.load(), 1) << "item " << i;
        ASSERT_LE(item.runs.load(), 1) << "item " << i;
        if (item.result.load() == 0) {
            ASSERT_EQ(item.runs.load(), 0) << "refused item " << i << " ran";
            ASSERT_EQ(item.releasedBeforeAnswer.load(), 1) << "refused item " << i;
            continue;
        }
        ++accepted;
        if (item.runs.load() == 1) {
            ++run;
            ASSERT_EQ(item.ranOn.load(), item.target.load()) << "item " << i;
        }
    }
    std::printf("%d of %zu hand-overs accepted, %d of them run\n", accepted, items.size(), run);
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, static_cast<int>(items.size()));
    EXPECT_EQ(LiveAllocations(), before);
}

// --- Timers -----------------------------------------------------------------------------

// A one-shot callable runs once, on the thread that started it, and is destroyed there right
// after it ran, while the owner still holds the timer; on a worker as on main.
TEST(CppTimerTest, AOneShotRunsOnceOnItsThreadAndGoesRightAfter) {
    Count count = NewCount();
    count->watched = Self();
    const long before = LiveAllocations();
    ausrvc::Timer timer = ausrvc::Timer::Start(10ms, Tracked(count));
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer.IsPending());
    ASSERT_TRUE(PumpUntil([&] { return count->runs.load() == 1 && count->alive.load() == 0; }));
    EXPECT_EQ(count->destroyedOnWatched.load(), 2);  // the argument and the timer's copy
    EXPECT_FALSE(timer.IsPending());
    EXPECT_TRUE(timer);
    timer.Stop();
    EXPECT_FALSE(timer);
    EXPECT_EQ(LiveAllocations(), before);

    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    auto ran = std::make_shared<Ran>();
    std::future<ausrvc::Timer> onWorker =
        ausrvc::Invoke(worker, [ran] { return ausrvc::Timer::Start(10ms, [ran] { (*ran)(); }); });
    ausrvc::Timer workerTimer = onWorker.get();
    ASSERT_TRUE(workerTimer);
    ASSERT_TRUE(PumpUntil([&] { return ran->count.load() == 1; }));
    EXPECT_EQ(ran->on.load(), worker.id());
}

// A stopped timer never runs; its callable goes with the stop, on the stopping thread.
TEST(CppTimerTest, AStoppedTimerNeverRunsAndItsCallableGoesWithTheStop) {
    Count count = NewCount();
    count->watched = Self();
    ausrvc::Timer timer = ausrvc::Timer::Start(10ms, Tracked(count));
    ASSERT_TRUE(timer);
    ausrvc::Timer moved = std::move(timer);
    timer.Stop();  // NOLINT: empty, stops nothing
    EXPECT_EQ(count->alive.load(), 1);
    moved = ausrvc::Timer();  // the assignment stops what it replaces
    EXPECT_EQ(count->alive.load(), 0);
    EXPECT_EQ(count->destroyedOnWatched.load(), 2);
    std::atomic<bool> later{false};
    ausrvc::Timer marker = ausrvc::Timer::Start(40ms, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(count->runs.load(), 0);
}

// A repeating timer runs until stopped, from outside or from inside its callable (also by
// destroying its own owner there); it is never run twice at once.
TEST(CppTimerTest, ARepeatingTimerRunsUntilStopped) {
    enum class Stop { kOutside, kInside, kOwnerDestroyedInside };
    for (const Stop how : {Stop::kOutside, Stop::kInside, Stop::kOwnerDestroyedInside}) {
        SCOPED_TRACE(static_cast<int>(how));
        Count count = NewCount();
        std::atomic<int> runs{0};
        std::atomic<int> depth{0};
        std::atomic<bool> overlapped{false};
        auto timer = std::make_unique<ausrvc::Timer>();
        *timer = ausrvc::Timer::StartRepeating(2ms, [&, t = Tracked(count)] {
            if (++depth > 1) overlapped = true;
            testing_support::PumpPending();  // a nested loop sees no second run
            if (++runs == 3) {
                if (how == Stop::kInside) timer->Stop();
                if (how == Stop::kOwnerDestroyedInside) timer.reset();
            }
            --depth;
        });
        ASSERT_TRUE(*timer);
        ASSERT_TRUE(PumpUntil([&] { return runs.load() >= 3; }));
        if (how == Stop::kOutside) {
            EXPECT_TRUE(timer->IsPending());
            timer->Stop();
        }
        EXPECT_EQ(count->alive.load(), 0);
        const int stoppedAt = runs.load();
        std::atomic<bool> later{false};
        ausrvc::Timer marker = ausrvc::Timer::Start(30ms, [&later] { later = true; });
        ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
        EXPECT_EQ(runs.load(), stoppedAt);
        EXPECT_FALSE(overlapped.load());
    }
}

// A stop on another thread returns only once the callable running on the timer's thread has
// returned, and the callable never runs again.
TEST(CppTimerTest, AStopOnAnotherThreadWaitsForTheRunningCallable) {
    Event entered;
    Event stopReturned;
    std::atomic<bool> stopReturnedInside{true};
    std::atomic<int> runs{0};
    ausrvc::Timer timer = ausrvc::Timer::StartRepeating(1ms, [&] {
        ++runs;
        entered.Set();
        // Proving that the stop waits needs a wait for what must not come.
        stopReturnedInside = stopReturned.Wait(200);
    });
    ASSERT_TRUE(timer);
    std::thread stopper([&] {
        entered.Wait();
        timer.Stop();
        stopReturned.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return stopReturned.IsSet(); }));
    stopper.join();
    EXPECT_FALSE(stopReturnedInside.load()) << "the stop returned while the callable ran";
    const int stoppedAt = runs.load();
    std::atomic<bool> later{false};
    ausrvc::Timer marker = ausrvc::Timer::Start(20ms, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(runs.load(), stoppedAt);
}

// The timers of a worker that ended are dropped by the library; the owner still holds the
// callable and destroys it on its own thread.
TEST(CppTimerTest, TimersOfAnEndedWorkerAreDroppedAndTheOwnerDestroysTheCallable) {
    Count count = NewCount();
    count->watched = Self();
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    std::future<ausrvc::Timer> started =
        ausrvc::Invoke(worker, [count] { return ausrvc::Timer::Start(60s, Tracked(count)); });
    ausrvc::Timer timer = started.get();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer.IsPending());
    worker.reset();
    EXPECT_FALSE(timer.IsPending());
    EXPECT_EQ(count->alive.load(), 1);
    timer.Stop();
    EXPECT_EQ(count->alive.load(), 0);
    EXPECT_EQ(count->destroyedOnWatched.load(), 1);
    EXPECT_EQ(count->runs.load(), 0);
}

// Durations of any type are rounded up to whole milliseconds and held within what the
// platform's timers take: at or below zero fires at once, the longest stay pending.
TEST(CppTimerTest, DurationsOfAnyTypeStartATimer) {
    std::atomic<int> fired{0};
    auto count = [&fired] { ++fired; };
    std::vector<ausrvc::Timer> soon;
    soon.push_back(ausrvc::Timer::Start(-5ms, count));
    soon.push_back(ausrvc::Timer::Start(0ns, count));
    soon.push_back(ausrvc::Timer::Start(500us, count));
    soon.push_back(ausrvc::Timer::Start(std::chrono::duration<double, std::milli>(1.5), count));
    for (const ausrvc::Timer& t : soon) ASSERT_TRUE(t);
    ausrvc::Timer days = ausrvc::Timer::Start(std::chrono::hours(24 * 30), count);
    ausrvc::Timer longest = ausrvc::Timer::Start(std::chrono::hours::max(), count);
    ASSERT_TRUE(days && longest);
    EXPECT_TRUE(PumpUntil([&] { return fired.load() == 4; }));
    EXPECT_TRUE(days.IsPending());
    EXPECT_TRUE(longest.IsPending());
}

namespace {
int32_t RefuseTimerStartEx(uint32_t*, uint32_t, WorkItemCallback, WorkItemRelease, uint64_t,
                           uint64_t) {
    return AUSRVC_FAILED;
}
}  // namespace

TEST(CppTimerTest, ARefusedStartGivesAnEmptyOwnerAndLeavesNothing) {
    Count count = NewCount();
    const long before = LiveAllocations();
    ImportHook refuse("AuSrvcTimerStartEx", reinterpret_cast<void*>(&RefuseTimerStartEx));
    ASSERT_TRUE(refuse.Installed());
    ausrvc::Timer timer = ausrvc::Timer::Start(10ms, Tracked(count));
    EXPECT_FALSE(timer);
    EXPECT_FALSE(timer.IsPending());
    EXPECT_FALSE(ausrvc::Timer::StartRepeating(10ms, Tracked(count)));
    EXPECT_EQ(count->alive.load(), 0);
    EXPECT_EQ(LiveAllocations(), before);
}

// --- Locks ------------------------------------------------------------------------------

TEST(CppCriticalSectionTest, GuardsAcrossThreadsAndIsRecursive) {
    ausrvc::CriticalSection lock = ausrvc::CriticalSection::Create();
    ASSERT_TRUE(lock);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard<ausrvc::CriticalSection> outer(lock);
            std::lock_guard<ausrvc::CriticalSection> inner(lock);  // recursive
            ++counter;
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 40000);

    ausrvc::CriticalSection moved = std::move(lock);
    EXPECT_FALSE(lock);  // NOLINT: the moved-from state is part of the contract
    ASSERT_TRUE(moved);
    std::unique_lock<ausrvc::CriticalSection> held(moved);
    EXPECT_TRUE(held.owns_lock());
}

namespace {
void RefuseCSCreate(void** lock) { *lock = nullptr; }
}  // namespace

// A lock the library could not make is an empty owner, which says so.
TEST(CppCriticalSectionTest, AFailedCreationIsAnEmptyOwner) {
    EXPECT_FALSE(ausrvc::CriticalSection());
    ImportHook refuse("AuSrvcCSCreate", reinterpret_cast<void*>(&RefuseCSCreate));
    ASSERT_TRUE(refuse.Installed());
    EXPECT_FALSE(ausrvc::CriticalSection::Create());
}

// --- Memory blocks ----------------------------------------------------------------------

TEST(CppMemoryBlockTest, AllocatesResizesAndFreesOnce) {
    void* address = nullptr;
    {
        ausrvc::MemoryBlock block = ausrvc::MemoryBlock::Allocate(16);
        ASSERT_TRUE(block);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block.as<char>()[i], 0) << i;
        std::strcpy(block.as<char>(), "kept");
        EXPECT_FALSE(block.Resize(0));  // refused: the block stays
        EXPECT_STREQ(block.as<char>(), "kept");
        ASSERT_TRUE(block.Resize(1 << 16));
        EXPECT_STREQ(block.as<char>(), "kept");
        void* released = block.release();
        EXPECT_FALSE(block);
        block.reset(released);
        address = block.get();
    }
    EXPECT_EQ(AuSrvcMemFree(address), AUSRVC_FAILED);  // already freed by the owner
}

TEST(CppMemoryBlockTest, EmptyBlocks) {
    ausrvc::MemoryBlock none = ausrvc::MemoryBlock::Allocate(0);
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.Resize(8));
}

// --- Plug-ins ---------------------------------------------------------------------------

TEST(CppPlugInTest, SearchLoadCallFree) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ASSERT_TRUE(CopyFileA((testing_support::ExeDirectory() + "test_plugin_full.dll").c_str(),
                          dir.File("one.dev").c_str(), TRUE));
    int64_t slot = 0;
    int found = 0;
    {
        ausrvc::PlugInSearch search(AUSRVC_PLUGIN_KIND_DEV, dir.Path().c_str());
        while (search.Next()) {
            ++found;
            const char* const names[] = {"PlugInOpen", "NoSuchEntry"};
            FARPROC entries[2] = {};
            ausrvc::PlugIn plugIn = ausrvc::PlugIn::Load(search.record(), names, entries);
            ASSERT_TRUE(plugIn);
            slot = plugIn.slot();
            EXPECT_NE(slot, 0);
            EXPECT_EQ(plugIn.module(), GetModuleHandleA(search.record().path));
            EXPECT_EQ(entries[1], nullptr);
            auto open = ausrvc::EntryPoint<LONG (*)(void)>(entries[0]);
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open(), 1);
        }
        EXPECT_FALSE(search.Next());  // stays at the end
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_FAILED);  // freed by the owner
    EXPECT_EQ(GetModuleHandleA(dir.File("one.dev").c_str()), nullptr);
}

TEST(CppPlugInTest, FailedLoadAndFruitlessSearch) {
    TempDir dir;
    ausrvc::PlugInSearch search(AUSRVC_PLUGIN_KIND_NET, dir.Path().c_str());
    EXPECT_FALSE(search.Next());
    ausrvc::PlugInSearch badKind(12345);
    EXPECT_FALSE(badKind.Next());

    PlugInRecord record = {};
    std::strcpy(record.path, dir.File("missing.dev").c_str());
    ausrvc::PlugIn none = ausrvc::PlugIn::Load(record, 0, nullptr, nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(record.slot, 0);
}

// Freeing a plug-in with its own callables still queued for main and its timer pending:
// they are destroyed unrun on the freeing thread, the drop export of an older plug-in is
// called once, and the module is unloaded.
TEST(CppPlugInTest, FreeingAPlugInDestroysItsPendingWorkAndUnloadsIt) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.Ready());
    std::atomic<int> drops{0};
    plugIn.countDropsIn(&drops);
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    EXPECT_EQ(plugIn.post(0, 3, &alive, &ran), 3);
    ASSERT_EQ(plugIn.startTimer(20, &alive, &ran), 1);
    EXPECT_EQ(alive.load(), 4);
    plugIn.owner.reset();
    EXPECT_EQ(drops.load(), 1);
    EXPECT_FALSE(plugIn.Loaded());
    EXPECT_EQ(alive.load(), 0);
    std::atomic<bool> later{false};
    ausrvc::Timer marker = ausrvc::Timer::Start(40ms, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(ran.load(), 0);
}

// A released slot is the caller's to free; the owner frees nothing more.
TEST(CppPlugInTest, ReleaseGivesUpTheSlot) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.Ready());
    const int64_t slot = plugIn.owner.release();
    EXPECT_FALSE(plugIn.owner);
    plugIn.owner.reset();
    EXPECT_TRUE(plugIn.Loaded());
    EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_OK);
    EXPECT_FALSE(plugIn.Loaded());
}

// --- Profiles ---------------------------------------------------------------------------

namespace {

// Whether ReadPrivateProfileString can be called with these arguments.
template <typename... Args>
auto ReadsWith(int)
    -> decltype(ausrvc::ReadPrivateProfileString(std::declval<Args>()...), std::true_type{});
template <typename...>
std::false_type ReadsWith(...);

}  // namespace

TEST(CppProfileTest, ReadersReturnWholeValuesAndNeverTakeADefaultForAFile) {
    // Three texts are section, key and default text, never a file: they do not compile.
    static_assert(!decltype(ReadsWith<const char*, const char*, const char*>(0))::value);
    static_assert(
        !decltype(ReadsWith<const char*, const char*, const char*, const char*>(0))::value);
    static_assert(decltype(ReadsWith<ausrvc::ProfileFile, const char*, const char*>(0))::value);

    TempDir dir;
    const ausrvc::ProfileFile file(dir.File("p.ini"));
    const std::string longValue(5000, 'x');
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Long", longValue.c_str(), file.path()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Key07", "seven", file.path()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Short", "abc", file.path()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Number", "12", file.path()));

    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {{"Long", longValue}, {"Short", "abc"}, {"Missing", "fallback"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ausrvc::ReadPrivateProfileString(file, "S", c.key, "fallback"), c.expected)
            << c.key;
    }
    EXPECT_EQ(ausrvc::ReadPrivateProfileString(file, "S", "Missing"), "");
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf(file, "S", "Key", 7), "seven");
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf(file, "S", "Key", 8, "none"), "none");
    EXPECT_EQ(ausrvc::ReadPrivateProfileString(file, "S", nullptr),
              std::string("Long\0Key07\0Short\0Number\0", 24));
    EXPECT_EQ(ausrvc::ReadPrivateProfileInt(file, "S", "Number", -1), 12);
    EXPECT_EQ(ausrvc::ReadPrivateProfileInt(file, "S", "Missing", -1), -1);
}

TEST(CppProfileTest, DefaultProfilePathAndReaders) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    char dll[MAX_PATH];
    const DWORD length = GetModuleFileNameA(GetModuleHandleA("ausrvc.dll"), dll, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    std::string beside(dll, length);
    beside.resize(beside.rfind('\\') + 1);
    const std::optional<ausrvc::ProfileFile> path = ausrvc::ProfilePath("auvdc.dat");
    ASSERT_TRUE(path);
    EXPECT_EQ(std::string(path->path()), beside + "auvdc.dat");
    EXPECT_FALSE(ausrvc::ProfilePath(std::string(300, 'n').c_str()));
    EXPECT_EQ(ausrvc::ReadProfileString("NoSuchSection", "Key", "dflt"), "dflt");
    EXPECT_EQ(ausrvc::ReadProfileStringEx("NoSuch", 3, "Key", "d3"), "d3");
}

// --- Addresses --------------------------------------------------------------------------

TEST(CppAddressTest, ServiceAddresses) {
    const uint8_t network[4] = {0, 0, 0, 9};
    const uint8_t node[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        Auaddr templateAddr;
        uint16_t transport;
        bool ok;
        uint16_t protocol;
        uint16_t portOrSocket;  // host order
    } cases[] = {
        {"IPv4 SNMP", ausrvc::InetAddress(10, 0, 0, 1), AUSRVC_TRANSPORT_DATAGRAM, true,
         AUSRVC_PROTO_UDP, 161},
        {"IPv4 SNMP stream", ausrvc::InetAddress(10, 0, 0, 1), AUSRVC_TRANSPORT_STREAM, false, 0,
         0},
        {"IPX SNMP", ausrvc::IpxAddress(network, node), AUSRVC_TRANSPORT_DATAGRAM, true,
         AUSRVC_PROTO_IPX, 0x900F},
    };
    for (const Case& c : cases) {
        const std::optional<Auaddr> a =
            ausrvc::ServiceAddress(c.transport, AUSRVC_SERVICE_SNMP, c.templateAddr);
        ASSERT_EQ(a.has_value(), c.ok) << c.name;
        if (!a) continue;
        EXPECT_EQ(a->protocol, c.protocol) << c.name;
        const uint16_t field =
            a->addr1.family == AUSRVC_AF_INET ? a->addr1.inet.port : a->addr1.ipx.socketNumber;
        EXPECT_EQ(AuSrvcChgWordN2H(field), c.portOrSocket) << c.name;
    }
    const Auaddr inet = ausrvc::InetAddress(192, 168, 0, 7, 515);
    EXPECT_EQ(inet.addr1.inet.port, AuSrvcChgWordH2N(515));
    EXPECT_EQ(inet.addr1.inet.address[3], 7);
}

TEST(CppAddressTest, PortAddressesAndConversions) {
    const std::optional<Auaddr> usb = ausrvc::PortAddress("USB002", AUSRVC_PROTO_PORT_CLASS2, 4);
    ASSERT_TRUE(usb);
    EXPECT_EQ(ausrvc::PortName(*usb), "USB002");
    const std::optional<Nsaddr> compact = ausrvc::ToCompact(*usb);
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->addr1.port.portNumber, 2);
    EXPECT_EQ(compact->addr1.port.protocolClass, 2);
    const std::optional<Auaddr> back = ausrvc::ToFull(*compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(ausrvc::PortName(*back), "USB002");
    EXPECT_EQ(back->addr1.port.servicePort, 4);

    // Names that would not survive the compact form are refused up front.
    EXPECT_TRUE(ausrvc::PortAddress("ABCDEFGHIJKLM", 0));    // 13 characters fit
    EXPECT_FALSE(ausrvc::PortAddress("ABCDEFGHIJKLMN", 0));  // 14 do not
    EXPECT_FALSE(ausrvc::PortAddress(nullptr, 0));

    Auaddr unknown = {};
    unknown.addr1.family = 0x1234;
    EXPECT_FALSE(ausrvc::ToCompact(unknown));
    Nsaddr noName = {};
    noName.addr1.family = AUSRVC_AF_PORT;
    std::memset(noName.addr2.port.portName, 'A', sizeof noName.addr2.port.portName);
    EXPECT_FALSE(ausrvc::ToFull(noName));

    // A name that fills its field reads no further than it.
    Auaddr full = {};
    std::memset(full.addr1.port.portName, 'P', sizeof full.addr1.port.portName);
    full.addr2.family = 0x4141;
    EXPECT_EQ(ausrvc::PortName(full), std::string(sizeof full.addr1.port.portName, 'P'));
}

TEST(CppVersionTest, IsTheLoadedDllsInThreeNumbers) {
    const ausrvc::LibraryVersion version = ausrvc::Version();
    EXPECT_EQ(version.major, static_cast<uint32_t>(AUSRVC_VERSION_MAJOR));
    EXPECT_EQ(version.minor, static_cast<uint32_t>(AUSRVC_VERSION_MINOR));
    EXPECT_EQ(version.patch, static_cast<uint32_t>(AUSRVC_VERSION_PATCH));
    EXPECT_EQ((version.major << 16) | (version.minor << 8) | version.patch, AuSrvcGetVersion());
}
