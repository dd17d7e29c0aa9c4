// The C++ layer in ausrvc.hpp, used through the real DLL: every owner releases what it
// holds exactly once, callables handed over are released exactly once on every path (also
// when a hand-over races the end of its context), and the readers and address helpers
// return what the C functions give. Compiled with -Wconversion: code that uses the layer
// meets one context type only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ausrvc.hpp"
#include "import_hook.h"
#include "support/alloc_counter.h"
#include "support/files.h"
#include "support/pump.h"

using ausrvc::ContextId;
using testing_support::ImportHook;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;
using testing_support::TempDir;

namespace {

LRESULT CALLBACK IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::atomic<int> handled{0};
LRESULT CALLBACK CountMessages(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_APP + 5) return 0;
    ++handled;
    return 1;
}

using Count = std::shared_ptr<std::atomic<int>>;
Count NewCount() { return std::make_shared<std::atomic<int>>(0); }

// Counts how many copies of itself are alive, to see a boxed callable released.
struct Tracked {
    explicit Tracked(Count count) : alive(std::move(count)) { ++*alive; }
    Tracked(const Tracked& other) : alive(other.alive) { ++*alive; }
    Tracked(Tracked&& other) noexcept : alive(other.alive) { ++*alive; }
    ~Tracked() { --*alive; }
    void operator()() const {}
    Count alive;
};

bool Registered(ContextId context) {
    return AuSrvcPostMessage(context, WM_APP + 6, 0, 0) == AUSRVC_OK;
}

// A manual-reset event, closed with the owner.
struct Event {
    Event() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set() const { SetEvent(handle); }
    void Reset() const { ResetEvent(handle); }
    bool Wait(DWORD ms = 10000) const { return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
    HANDLE handle;
};

// Holds the worker's loop inside a work item until `gate` is set.
int32_t HoldWorker(const ausrvc::WorkerContext& worker, const Event& gate) {
    return worker.Post([&gate] { gate.Wait(); });
}

}  // namespace

// --- Context identifiers ----------------------------------------------------------------

// One type for every identifier, and the 64-bit ones of the C interface narrow to it.
TEST(CppContextTest, OneIdentifierTypeThroughout) {
    static_assert(std::is_same_v<decltype(ausrvc::CurrentContext()), ContextId>);
    static_assert(std::is_same_v<decltype(std::declval<ausrvc::WorkerContext&>().id()), ContextId>);
    uint64_t wide = 0;
    ASSERT_EQ(AuSrvcGetContext(&wide), AUSRVC_OK);
    EXPECT_EQ(ausrvc::ToContextId(wide), ausrvc::CurrentContext());
    EXPECT_EQ(ausrvc::CurrentContext(), GetCurrentThreadId());

    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    std::atomic<ContextId> seen{0};
    ASSERT_EQ(ausrvc::ChangeContext(worker.id(), [&seen] { seen = ausrvc::CurrentContext(); }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return seen.load() != 0; }));
    EXPECT_EQ(seen.load(), worker.id());
}

// --- Worker contexts -------------------------------------------------------------------

TEST(CppWorkerContextTest, OwnsOneWorkerAndDestroysItOnce) {
    ContextId id = 0;
    {
        ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(CountMessages);
        ASSERT_TRUE(worker);
        id = worker.id();
        EXPECT_NE(worker.window(), nullptr);
        EXPECT_TRUE(Registered(id));

        ausrvc::WorkerContext moved = std::move(worker);
        EXPECT_FALSE(worker);  // NOLINT: moved-from state is part of the contract
        EXPECT_EQ(worker.id(), 0u);
        EXPECT_EQ(moved.id(), id);
        worker.reset();  // an empty owner destroys nothing
        EXPECT_TRUE(Registered(id));

        EXPECT_EQ(moved.SendToHandler(WM_APP + 5, 0, 0), AUSRVC_OK);
        EXPECT_EQ(handled.load(), 1);
        EXPECT_EQ(moved.PostToHandler(WM_APP + 5, 0, 0), AUSRVC_OK);
        EXPECT_TRUE(PumpUntil([] { return handled.load() == 2; }));
    }
    EXPECT_FALSE(Registered(id));
}

TEST(CppWorkerContextTest, NullHandlerGivesAnEmptyOwner) {
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(nullptr);
    EXPECT_FALSE(worker);
    EXPECT_EQ(worker.Post([] {}), AUSRVC_FAILED);
    EXPECT_EQ(worker.Bind(0x7100), AUSRVC_FAILED);
}

TEST(CppWorkerContextTest, MoveAssignmentDestroysTheWorkerItReplaces) {
    ausrvc::WorkerContext a = ausrvc::WorkerContext::Create(IgnoreAll);
    ausrvc::WorkerContext b = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(a && b);
    const ContextId replaced = a.id();
    const ContextId kept = b.id();
    a = std::move(b);
    EXPECT_FALSE(Registered(replaced));
    EXPECT_TRUE(Registered(kept));
    EXPECT_EQ(a.id(), kept);
}

// --- Callables handed to contexts -----------------------------------------------------

TEST(CppHandOverTest, CallableRunsOnTheTargetAndIsReleased) {
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    Count alive = NewCount();
    std::atomic<ContextId> ranOn{0};
    const std::string text = "captured by value, longer than any short-string buffer";
    const long before = LiveAllocations();
    ASSERT_EQ(worker.Post([&ranOn, text, t = Tracked(alive)] {
        ranOn = text.size() > 40 ? ausrvc::CurrentContext() : 1;
    }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return ranOn.load() != 0 && alive->load() == 0; }));
    EXPECT_EQ(ranOn.load(), worker.id());
    EXPECT_EQ(LiveAllocations(), before);
}

TEST(CppHandOverTest, RefusedHandOversReleaseTheCallable) {
    Count alive = NewCount();
    const long before = LiveAllocations();
    bool ran = false;
    // No start-up: no main context; no such context; an instance never bound; a thread
    // that is no context.
    EXPECT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::ChangeContext(0x7FFFFFF0u, [&ran, t = Tracked(alive)] { ran = true; }),
              AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::ChangeContextByInstance(0x7E57, [&ran, t = Tracked(alive)] { ran = true; }),
              AUSRVC_FAILED);
    EXPECT_EQ(ausrvc::YieldToSelf([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_FAILED);
    EXPECT_EQ(alive->load(), 0);
    EXPECT_EQ(LiveAllocations(), before);
    testing_support::PumpPending();
    EXPECT_FALSE(ran);
}

TEST(CppHandOverTest, HandOverByInstanceAndToSelfAndToMain) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Bind(0x7101), AUSRVC_OK);
    EXPECT_EQ(worker.Bind(0x7101), AUSRVC_FAILED);

    // main -> worker (by instance) -> worker itself -> main.
    std::atomic<int> hops{0};
    std::atomic<bool> wrongThread{false};
    const ContextId mainId = ausrvc::CurrentContext();
    const ContextId workerId = worker.id();
    ASSERT_EQ(ausrvc::ChangeContextByInstance(
                  0x7101,
                  [&] {
                      wrongThread = wrongThread || ausrvc::CurrentContext() != workerId;
                      ++hops;
                      ausrvc::YieldToSelf([&] {
                          wrongThread = wrongThread || ausrvc::CurrentContext() != workerId;
                          ++hops;
                          ausrvc::YieldToMain([&] {
                              wrongThread = wrongThread || ausrvc::CurrentContext() != mainId;
                              ++hops;
                          });
                      });
                  }),
              AUSRVC_OK);
    EXPECT_TRUE(PumpUntil([&] { return hops.load() == 3; }));
    EXPECT_FALSE(wrongThread.load());
}

// An accepted hand-over that the library drops unrun because the worker's loop ends with it
// still queued is released by the owner once the worker is gone: destroyed while a nested
// loop inside a work item took the destroy's quit message (the worker then ends as soon
// as that item returns), or ended by a WM_QUIT before the owner destroys it.
TEST(CppHandOverTest, WorkDroppedByADestroyedWorkerIsReleased) {
    for (const bool nestedLoop : {true, false}) {
        SCOPED_TRACE(nestedLoop ? "destroyed, quit taken by a nested loop" : "ended by WM_QUIT");
        Count alive = NewCount();
        std::atomic<bool> ran{false};
        std::atomic<int32_t> queued{1};
        Event handedOver;
        ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
        ASSERT_TRUE(worker);
        HWND window = worker.window();
        const long before = LiveAllocations();
        ASSERT_EQ(worker.Post([&] {
            if (!nestedLoop) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
            queued = ausrvc::YieldToSelf([&ran, t = Tracked(alive)] { ran = true; });
            handedOver.Set();
            if (!nestedLoop) return;
            // A modal loop's worth: it takes the quit message that the destroy posts.
            const ULONGLONG deadline = GetTickCount64() + 10000;
            MSG msg;
            while (!PeekMessageA(&msg, nullptr, WM_AVSRVC_QUIT, WM_AVSRVC_QUIT, PM_REMOVE) &&
                   GetTickCount64() < deadline) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
            }
        }),
                  AUSRVC_OK);
        ASSERT_TRUE(handedOver.Wait());
        ASSERT_EQ(queued.load(), AUSRVC_OK);
        if (!nestedLoop) {
            ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
            EXPECT_EQ(alive->load(), 1);  // the library dropped its item; the box is the layer's
        }
        worker.reset();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(alive->load(), 0);
        EXPECT_FALSE(ran.load());
        EXPECT_EQ(LiveAllocations(), before);
    }
}

namespace {

// Holds AuSrvcChangeContext after the layer has entered its box and before the post.
Event changeEntered;
Event changeProceed;
ImportHook* changeHook = nullptr;

int32_t HeldChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first,
                          uint64_t second) {
    changeEntered.Set();
    changeProceed.Wait();
    using Fn = int32_t (*)(uint32_t, WorkItemCallback, uint64_t, uint64_t);
    return changeHook->Original<Fn>()(context, callback, first, second);
}

}  // namespace

// The interleaving that freed a box twice: the worker ends (and its pending boxes are
// released) while a hand-over to it is between entering its box and its post; the post
// then fails. The box is released exactly once, by whichever comes first.
TEST(CppHandOverTest, AHandOverRacingTheWorkersEndIsReleasedOnce) {
    Count alive = NewCount();
    std::atomic<bool> ran{false};
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    const ContextId id = worker.id();
    const long before = LiveAllocations();
    ImportHook hook("AuSrvcChangeContext", reinterpret_cast<void*>(&HeldChangeContext));
    ASSERT_TRUE(hook.Installed());
    changeHook = &hook;
    std::atomic<int32_t> result{1};
    std::thread producer(
        [&] { result = ausrvc::ChangeContext(id, [&ran, t = Tracked(alive)] { ran = true; }); });
    ASSERT_TRUE(changeEntered.Wait());
    EXPECT_EQ(alive->load(), 2);  // the box and the producer's argument
    worker.reset();               // ends the worker with the hand-over in flight
    EXPECT_EQ(alive->load(), 1);
    changeProceed.Set();
    producer.join();
    changeHook = nullptr;
    EXPECT_EQ(result.load(), AUSRVC_FAILED);
    EXPECT_EQ(alive->load(), 0);  // not released a second time
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(LiveAllocations(), before);
}

namespace {

// One hand-over of the storm: where it was sent and what became of it.
struct Item {
    std::atomic<ContextId> target{0};
    std::atomic<int> result{1};
    std::atomic<int> runs{0};
    std::atomic<ContextId> ranOn{0};
    std::atomic<int> releases{0};
};

// Counts its release in its item; a moved-from probe counts nothing.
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

// Rounds in which producers hand work to a fresh worker while the main thread destroys
// it: every accepted item runs once on its target or is released unrun with its worker,
// every refused one never runs, and each box is released exactly once.
TEST(CppHandOverTest, HandOversRacingWorkerEndsAreEachRunOrReleasedOnce) {
    constexpr int kProducers = 4;
    constexpr int kRounds = 120;
    constexpr int kPerRound = 25;  // per producer
    std::vector<Item> items(static_cast<size_t>(kProducers * kRounds * kPerRound));
    std::atomic<ContextId> current{0};
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    const long before = LiveAllocations();
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round.load() < r) SwitchToThread();
                const ContextId target = current.load();
                for (int i = 0; i < kPerRound; ++i) {
                    Item& item =
                        items[static_cast<size_t>(((r - 1) * kProducers + p) * kPerRound + i)];
                    item.target = target;
                    item.result = ausrvc::ChangeContext(target, [&item, probe = Probe(&item)] {
                        ++item.runs;
                        item.ranOn = ausrvc::CurrentContext();
                    });
                }
                ++finished;
            }
        });
    }
    for (int r = 1; r <= kRounds; ++r) {
        ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
        current = worker.id();
        finished = 0;
        round = r;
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
        if (item.result.load() != AUSRVC_OK) {
            ASSERT_EQ(item.runs.load(), 0) << "refused item " << i << " ran";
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

// A worker destroyed from its own work item ends only after that item: what its loop
// drops then is released once its thread has ended.
TEST(CppHandOverTest, WorkerResetOnItsOwnThreadReleasesWhatItDrops) {
    Count alive = NewCount();
    std::atomic<bool> ran{false};
    std::atomic<int32_t> queued{1};
    std::atomic<bool> resetDone{false};
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    const ContextId id = worker.id();
    ASSERT_EQ(worker.Post([&] {
        // The loop ends at this quit; the hand-over behind it is dropped.
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
        queued = ausrvc::YieldToSelf([&ran, t = Tracked(alive)] { ran = true; });
        worker.reset();
        resetDone = true;
    }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return resetDone.load(); }));
    EXPECT_EQ(queued.load(), AUSRVC_OK);
    EXPECT_TRUE(PumpUntil([&] { return alive->load() == 0; }));
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(Registered(id));
}

// BindInstance(instance, 0) binds the calling thread, as the C function does: work for the
// instance belongs to that worker, not to the main context, and goes with the worker.
TEST(CppHandOverTest, InstanceBoundToTheCallingThreadKeepsItsWork) {
    constexpr uint32_t kInstance = 0x7201;
    Count alive = NewCount();
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    std::atomic<int32_t> bound{1};
    ASSERT_EQ(worker.Post([&bound] { bound = ausrvc::BindInstance(kInstance, 0); }), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return bound.load() != 1; }));
    ASSERT_EQ(bound.load(), AUSRVC_OK);

    // Queued on the held worker across the last shut-down: kept, and run on the worker.
    Event gate;
    std::atomic<ContextId> ranOn{0};
    ASSERT_EQ(HoldWorker(worker, gate), AUSRVC_OK);
    ASSERT_EQ(ausrvc::ChangeContextByInstance(kInstance,
                                              [&ranOn, t = Tracked(alive)] {
                                                  ranOn = ausrvc::CurrentContext();
                                              }),
              AUSRVC_OK);
    library.reset();
    EXPECT_EQ(alive->load(), 1);
    gate.Set();
    ASSERT_TRUE(PumpUntil([&] { return ranOn.load() != 0 && alive->load() == 0; }));
    EXPECT_EQ(ranOn.load(), worker.id());

    // Queued when the worker's loop ends: released with the worker.
    Event secondGate;
    std::atomic<bool> ran{false};
    HWND window = worker.window();
    ASSERT_EQ(HoldWorker(worker, secondGate), AUSRVC_OK);
    ASSERT_TRUE(PostThreadMessageA(worker.id(), WM_QUIT, 0, 0));
    ASSERT_EQ(ausrvc::ChangeContextByInstance(kInstance,
                                              [&ran, t = Tracked(alive)] { ran = true; }),
              AUSRVC_OK);
    secondGate.Set();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    worker.reset();
    EXPECT_EQ(alive->load(), 0);
    EXPECT_FALSE(ran.load());
}

TEST(CppHandOverTest, WorkLeftForMainAtTheLastShutdownIsReleased) {
    Count alive = NewCount();
    bool ran = false;
    {
        ausrvc::Startup library;
        ASSERT_TRUE(library);
        ASSERT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_OK);
        ASSERT_EQ(ausrvc::ChangeContext(ausrvc::CurrentContext(),
                                        [&ran, t = Tracked(alive)] { ran = true; }),
                  AUSRVC_OK);
        EXPECT_EQ(alive->load(), 2);
    }
    EXPECT_EQ(alive->load(), 0);
    testing_support::PumpPending();
    EXPECT_FALSE(ran);
}

namespace {
int32_t RefuseYieldToMain(WorkItemCallback, uint64_t, uint64_t) { return AUSRVC_FAILED; }
}  // namespace

// An inner shut-down is no last one: work queued for main stays and runs later, also while
// main's queue refuses posts (a full queue on Windows).
TEST(CppHandOverTest, AnInnerShutdownKeepsMainWork) {
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "main refuses posts" : "main takes posts");
        Count alive = NewCount();
        bool ran = false;
        ausrvc::Startup outer;
        ASSERT_TRUE(outer);
        {
            ausrvc::Startup inner;
            ASSERT_EQ(ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }), AUSRVC_OK);
            std::optional<ImportHook> full;
            if (refusing) {
                full.emplace("AuSrvcYieldToMain", reinterpret_cast<void*>(&RefuseYieldToMain));
                ASSERT_TRUE(full->Installed());
            }
            inner.reset();
        }
        EXPECT_EQ(alive->load(), 1);
        EXPECT_TRUE(PumpUntil([&] { return ran; }));
        EXPECT_EQ(alive->load(), 0);
    }
}

// Other threads start and destroy workers, whose windows come and go beside main's, while
// inner shut-downs are made on main: none of them is taken for the last one.
TEST(CppHandOverTest, InnerShutdownsAmongWorkersComingAndGoingKeepMainWork) {
    Count alive = NewCount();
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&stop] {
            while (!stop) ausrvc::WorkerContext::Create(&IgnoreAll).reset();
        });
    }
    ausrvc::Startup outer;
    ASSERT_TRUE(outer);
    int released = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
        ausrvc::Startup inner;
        ASSERT_TRUE(inner);
        ASSERT_EQ(ausrvc::YieldToMain(Tracked(alive)), AUSRVC_OK);
        inner.reset();
        released += alive->load() == 0;
        testing_support::PumpPending();
    }
    stop = true;
    for (auto& c : churners) c.join();
    EXPECT_EQ(released, 0) << "inner shut-downs released main's work";
    EXPECT_TRUE(PumpUntil([&] { return alive->load() == 0; }));
}

namespace {

// A first start-up on another thread, made at once after this thread's last shut-down and
// before the layer has looked; its own work for main, handed over meanwhile, must stay its
// own.
struct NextMain {
    Event start;
    Event started;
    Event handedOver;
    Event finish;
    std::atomic<int32_t> result{1};
    std::atomic<int32_t> handed{1};
    std::atomic<bool> ran{false};
    Count alive = NewCount();
    std::thread thread{[this] {
        start.Wait();
        result = AuSrvcStartup();
        started.Set();
        // Held back until the old owner's reset is over.
        handed = ausrvc::YieldToMain([this, t = Tracked(alive)] { ran = true; });
        handedOver.Set();
        finish.Wait();
        PumpUntil([this] { return ran.load(); });
        if (result.load() == AUSRVC_OK) AuSrvcShutdown();
    }};
};
NextMain* nextMain = nullptr;
ImportHook* shutdownHook = nullptr;

int32_t ShutdownThenStartElsewhere() {
    const int32_t result = shutdownHook->Original<int32_t (*)()>()();
    nextMain->start.Set();
    nextMain->started.Wait();
    return result;
}

}  // namespace

// The last shut-down is this thread's, even when another thread's first start-up makes a
// new main context before the layer looks: main's old work is released.
TEST(CppHandOverTest, TheLastShutdownReleasesMainWorkThoughAnotherThreadStartsAtOnce) {
    Count alive = NewCount();
    NextMain next;
    nextMain = &next;
    {
        ausrvc::Startup library;
        ASSERT_TRUE(library);
        ASSERT_EQ(ausrvc::YieldToMain(Tracked(alive)), AUSRVC_OK);
        ASSERT_EQ(ausrvc::YieldToSelf(Tracked(alive)), AUSRVC_OK);
        ImportHook hook("AuSrvcShutdown", reinterpret_cast<void*>(&ShutdownThenStartElsewhere));
        ASSERT_TRUE(hook.Installed());
        shutdownHook = &hook;
        library.reset();
        shutdownHook = nullptr;
    }
    EXPECT_EQ(next.result.load(), AUSRVC_OK);
    EXPECT_EQ(alive->load(), 0);
    ASSERT_TRUE(next.handedOver.Wait());
    EXPECT_EQ(next.handed.load(), AUSRVC_OK);
    EXPECT_EQ(next.alive->load(), 1) << "the new main context's work was released with the old";
    next.finish.Set();
    next.thread.join();
    EXPECT_TRUE(next.ran.load());
    EXPECT_EQ(next.alive->load(), 0);
    nextMain = nullptr;
}

namespace {

// Holds AuSrvcYieldToMain before or after the library's answer, and notes whether the
// answer came before the library's shut-down began.
enum class Hold { kBeforePost, kAfterPost };
Hold yieldHold = Hold::kBeforePost;
Event yieldEntered;
Event yieldProceed;
ImportHook* yieldHook = nullptr;
ImportHook* heldShutdownHook = nullptr;
std::atomic<bool> answered{false};
std::atomic<bool> answeredBeforeShutdown{false};

int32_t HeldYieldToMain(WorkItemCallback callback, uint64_t first, uint64_t second) {
    using Fn = int32_t (*)(WorkItemCallback, uint64_t, uint64_t);
    if (yieldHold == Hold::kBeforePost) {
        yieldEntered.Set();
        yieldProceed.Wait();
    }
    const int32_t result = yieldHook->Original<Fn>()(callback, first, second);
    answered = true;
    if (yieldHold == Hold::kAfterPost) {
        yieldEntered.Set();
        yieldProceed.Wait();
    }
    return result;
}

// Arms the hooks above for a new case.
void ArmYieldHold(Hold hold) {
    yieldHold = hold;
    yieldEntered.Reset();
    yieldProceed.Reset();
    answered = false;
    answeredBeforeShutdown = false;
}

int32_t ShutdownNotingTheAnswer() {
    answeredBeforeShutdown = answered.load();
    return heldShutdownHook->Original<int32_t (*)()>()();
}

}  // namespace

// A hand-over to main still waiting for the library's answer when the last shut-down comes
// (held before its post, or after the post and before the layer notes it) gets its answer
// first: the shut-down waits for it, so its box is released with the old main context's
// queue, and nothing handed over meanwhile can reach a main context started right after.
TEST(CppHandOverTest, AHandOverInFlightAtTheLastShutdownIsAnsweredFirstAndReleased) {
    for (const Hold hold : {Hold::kBeforePost, Hold::kAfterPost}) {
        SCOPED_TRACE(hold == Hold::kBeforePost ? "held before the post" : "held after the post");
        ArmYieldHold(hold);
        Count alive = NewCount();
        std::atomic<bool> ran{false};
        auto library = std::make_unique<ausrvc::Startup>();
        ASSERT_TRUE(*library);
        std::atomic<int32_t> result{1};
        {
            ImportHook yield("AuSrvcYieldToMain", reinterpret_cast<void*>(&HeldYieldToMain));
            ImportHook shutdown("AuSrvcShutdown",
                                reinterpret_cast<void*>(&ShutdownNotingTheAnswer));
            ASSERT_TRUE(yield.Installed());
            ASSERT_TRUE(shutdown.Installed());
            yieldHook = &yield;
            heldShutdownHook = &shutdown;
            std::thread producer(
                [&] { result = ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }); });
            ASSERT_TRUE(yieldEntered.Wait());
            // Lets the hand-over go once the reset holds hand-overs back.
            std::thread releaser([] {
                while (ausrvc::detail::Boxes().resetting.load() == 0) Sleep(1);
                yieldProceed.Set();
            });
            library.reset();  // the last shut-down
            producer.join();
            releaser.join();
        }
        yieldHook = nullptr;
        heldShutdownHook = nullptr;
        EXPECT_EQ(result.load(), AUSRVC_OK);
        EXPECT_TRUE(answeredBeforeShutdown.load()) << "the shut-down began before the answer";
        EXPECT_EQ(alive->load(), 0) << "accepted by the old main context, never run, kept";
        ausrvc::Startup next;
        ASSERT_TRUE(next);
        testing_support::PumpPending();
        EXPECT_FALSE(ran.load());
    }
}

// Four threads hand callables to main without pause while main starts, runs some of them
// and makes its last shut-down, over and over. Once the producers are parked between calls,
// every callable has run, was released with the ended main context, or was refused.
TEST(CppHandOverTest, MainWorkRacingRepeatedLastShutdownsIsEachRunOrReleased) {
    Count alive = NewCount();
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{true};
    std::atomic<int> parked{0};
    std::atomic<long> accepted{0};
    std::atomic<long> ran{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&] {
            while (!stop) {
                if (paused) {
                    ++parked;
                    while (paused && !stop) SwitchToThread();
                    --parked;
                    continue;
                }
                if (ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ++ran; }) == AUSRVC_OK) {
                    ++accepted;
                }
            }
        });
    }
    int cyclesWithLeftovers = 0;
    long leftovers = 0;
    for (int cycle = 0; cycle < 400; ++cycle) {
        {
            ausrvc::Startup library;
            ASSERT_TRUE(library);
            const long before = ran.load();
            paused = false;
            PumpUntil([&] { return ran.load() > before; });
        }
        paused = true;
        const ULONGLONG start = GetTickCount64();
        while (parked.load() != 4 && GetTickCount64() - start < 10000) SwitchToThread();
        ASSERT_EQ(parked.load(), 4);
        if (alive->load() != 0) {
            ++cyclesWithLeftovers;
            leftovers += alive->load();
            ausrvc::DropPendingWork();  // the next cycle starts clean
        }
    }
    stop = true;
    for (auto& p : producers) p.join();
    EXPECT_EQ(cyclesWithLeftovers, 0) << leftovers << " callables neither run nor released";
    EXPECT_GT(accepted.load(), 0);
    EXPECT_GT(ran.load(), 0);
    EXPECT_EQ(alive->load(), 0);
}

namespace {

// A shut-down that cannot end before another thread's hand-overs have returned, as one
// that frees a plug-in waits for the loader lock that a hand-over from an entry point holds.
ImportHook* waitingShutdownHook = nullptr;
ausrvc::WorkerContext* handOverTarget = nullptr;
std::vector<ULONGLONG> handOverTimes;
std::vector<int32_t> handOverResults;

int32_t ShutdownWaitingForHandOvers() {
    std::thread([] {
        for (int i = 0; i < 3; ++i) {
            const ULONGLONG start = GetTickCount64();
            handOverResults.push_back(handOverTarget->Post([] {}));
            handOverTimes.push_back(GetTickCount64() - start);
        }
    }).join();
    return waitingShutdownHook->Original<int32_t (*)()>()();
}

}  // namespace

// A reset's shut-down waiting for hand-overs that wait for the reset: the first gives up
// after its bound and the ones after it during that reset do not wait at all.
TEST(CppHandOverTest, HandOversThatTheShutdownWaitsForGoOnAfterOneBoundedWait) {
    auto worker = ausrvc::WorkerContext::Create(&IgnoreAll);
    ASSERT_TRUE(worker);
    handOverTarget = &worker;
    handOverTimes.clear();
    handOverResults.clear();
    {
        ausrvc::Startup library;
        ASSERT_TRUE(library);
        ImportHook hook("AuSrvcShutdown", reinterpret_cast<void*>(&ShutdownWaitingForHandOvers));
        ASSERT_TRUE(hook.Installed());
        waitingShutdownHook = &hook;
        library.reset();
        waitingShutdownHook = nullptr;
    }
    handOverTarget = nullptr;
    ASSERT_EQ(handOverTimes.size(), 3u);
    EXPECT_GE(handOverTimes[0], 1900u) << "the first hand-over did not wait for the reset";
    EXPECT_LT(handOverTimes[1] + handOverTimes[2], 1000u) << "a later one waited again";
    for (int32_t result : handOverResults) EXPECT_EQ(result, AUSRVC_OK);
}

namespace {

// The main thread's last reset meets a worker's reset that begins and ends inside it.
struct OverlappingReset {
    ausrvc::WorkerContext* worker = nullptr;
    Event resetNow;
    Event resetDone;
    ULONGLONG ownHandOverMs = 0;
    int32_t ownHandOver = 1;
};
OverlappingReset* overlapping = nullptr;
ImportHook* overlappingHook = nullptr;

int32_t ShutdownAfterAWorkersReset() {
    if (GetCurrentThreadId() == overlapping->worker->id()) {
        return overlappingHook->Original<int32_t (*)()>()();
    }
    overlapping->resetNow.Set();
    overlapping->resetDone.Wait();
    // A hand-over made from inside this thread's own reset, as a hook would make one.
    const ULONGLONG start = GetTickCount64();
    overlapping->ownHandOver = overlapping->worker->Post([] {});
    overlapping->ownHandOverMs = GetTickCount64() - start;
    return overlappingHook->Original<int32_t (*)()>()();
}

}  // namespace

// A worker's reset that begins and ends inside the main thread's last reset: the main
// thread's own hand-over does not wait, and the worker's hand-over to main afterwards waits
// for the main thread's reset instead of reaching the ending main context.
TEST(CppHandOverTest, AResetInsideAnotherKeepsEachThreadsOwnGate) {
    Count alive = NewCount();
    std::atomic<bool> ran{false};
    std::atomic<int32_t> toMain{1};
    auto worker = ausrvc::WorkerContext::Create(&IgnoreAll);
    ASSERT_TRUE(worker);
    OverlappingReset state;
    state.worker = &worker;
    overlapping = &state;
    Event workerDone;
    auto library = std::make_unique<ausrvc::Startup>();
    ASSERT_TRUE(*library);
    ASSERT_EQ(worker.Post([&] {
        ausrvc::Startup nested;
        state.resetNow.Wait();
        nested.reset();
        state.resetDone.Set();
        toMain = ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; });
        workerDone.Set();
    }),
              AUSRVC_OK);
    {
        ImportHook hook("AuSrvcShutdown", reinterpret_cast<void*>(&ShutdownAfterAWorkersReset));
        ASSERT_TRUE(hook.Installed());
        overlappingHook = &hook;
        library.reset();
        ASSERT_TRUE(workerDone.Wait());
        overlappingHook = nullptr;
    }
    overlapping = nullptr;
    EXPECT_EQ(state.ownHandOver, AUSRVC_OK);
    EXPECT_LT(state.ownHandOverMs, 1000u) << "a hand-over inside its own reset waited for it";
    EXPECT_EQ(toMain.load(), AUSRVC_FAILED) << "handed to the ending main context";
    EXPECT_EQ(alive->load(), 0);
    EXPECT_FALSE(ran.load());
}

// A hand-over held before its post for longer than a reset waits (a suspended thread): the
// reset goes on after its bound, and the hand-over, answered later by a next main context on
// this thread, runs there rather than being released by the old owner.
TEST(CppHandOverTest, AHandOverHeldPastTheResetsBoundRunsOnTheNextMainContext) {
    ArmYieldHold(Hold::kBeforePost);
    Count alive = NewCount();
    std::atomic<bool> ran{false};
    auto library = std::make_unique<ausrvc::Startup>();
    ASSERT_TRUE(*library);
    std::atomic<int32_t> result{1};
    {
        ImportHook yield("AuSrvcYieldToMain", reinterpret_cast<void*>(&HeldYieldToMain));
        ASSERT_TRUE(yield.Installed());
        yieldHook = &yield;
        std::thread producer(
            [&] { result = ausrvc::YieldToMain([&ran, t = Tracked(alive)] { ran = true; }); });
        ASSERT_TRUE(yieldEntered.Wait());
        library.reset();  // the last shut-down, made once the wait for the producer ran out
        library = std::make_unique<ausrvc::Startup>();
        ASSERT_TRUE(*library);
        yieldProceed.Set();
        producer.join();
        yieldHook = nullptr;
    }
    ASSERT_EQ(result.load(), AUSRVC_OK);
    EXPECT_TRUE(PumpUntil([&ran] { return ran.load(); })) << "accepted work was released unrun";
    EXPECT_EQ(alive->load(), 0);
    library.reset();
}

namespace {
LRESULT CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }
}  // namespace

// A worker's thread can make the first start-up, and so be the main context. Its owner's
// last shut-down there releases main's queued work; what went to the worker's own window
// stays and runs, since the worker lives on.
TEST(CppHandOverTest, MainContextOnAWorkersThreadReleasesOnlyMainsWork) {
    Count mainAlive = NewCount();
    Count workerAlive = NewCount();
    std::atomic<bool> mainRan{false};
    std::atomic<bool> workerRan{false};
    std::atomic<bool> started{false};
    Event done;
    auto worker = ausrvc::WorkerContext::Create(&Quiet);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Post([&] {
        {
            ausrvc::Startup library;
            started = static_cast<bool>(library);
            ausrvc::YieldToMain([&mainRan, t = Tracked(mainAlive)] { mainRan = true; });
            ausrvc::YieldToMain([&mainRan, t = Tracked(mainAlive)] { mainRan = true; });
            ausrvc::YieldToSelf([&workerRan, t = Tracked(workerAlive)] { workerRan = true; });
        }
        done.Set();
    }),
              AUSRVC_OK);
    ASSERT_TRUE(done.Wait());
    ASSERT_TRUE(started.load());
    EXPECT_EQ(mainAlive->load(), 0) << "main's work kept after the last shut-down";
    EXPECT_FALSE(mainRan.load());
    Event after;
    ASSERT_EQ(worker.Post([&after] { after.Set(); }), AUSRVC_OK);
    ASSERT_TRUE(after.Wait());
    EXPECT_TRUE(workerRan.load()) << "the worker's own work was released with main's";
    EXPECT_EQ(workerAlive->load(), 0);
    EXPECT_EQ(ausrvc::YieldToMain([] {}), AUSRVC_FAILED);
}

// The library refuses a last shut-down off the main thread: the owner keeps its start-up
// (and main keeps its work) until it is reset on the main thread.
TEST(CppHandOverTest, ALastShutdownOffTheMainThreadKeepsTheStartup) {
    Count alive = NewCount();
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ASSERT_EQ(ausrvc::YieldToMain(Tracked(alive)), AUSRVC_OK);
    std::thread([&library] { library.reset(); }).join();
    EXPECT_TRUE(library);
    EXPECT_EQ(alive->load(), 1);
    library.reset();
    EXPECT_FALSE(library);
    EXPECT_EQ(alive->load(), 0);
    EXPECT_EQ(ausrvc::YieldToMain([] {}), AUSRVC_FAILED);
}

namespace {

// A callable whose copy throws, as a copy of a captured string does when memory runs out.
struct ThrowingCopy {
    explicit ThrowingCopy(Count count) : alive(std::move(count)) { ++*alive; }
    ThrowingCopy(const ThrowingCopy&) : alive(nullptr) { throw std::bad_alloc(); }
    ThrowingCopy& operator=(const ThrowingCopy&) = delete;
    ~ThrowingCopy() {
        if (alive) --*alive;
    }
    void operator()() const {}
    Count alive;
};

}  // namespace

// Every way of handing a callable over catches the copy's exception and fails.
TEST(CppHandOverTest, ACopyThatThrowsFailsTheHandOver) {
    constexpr uint32_t kInstance = 0x7202;
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Bind(kInstance), AUSRVC_OK);
    Count alive = NewCount();
    const ThrowingCopy callable(alive);
    const long before = LiveAllocations();
    struct Case {
        const char* name;
        std::function<int32_t()> handOver;
    } cases[] = {
        {"ChangeContext", [&] { return ausrvc::ChangeContext(worker.id(), callable); }},
        {"ChangeContextByInstance",
         [&] { return ausrvc::ChangeContextByInstance(kInstance, callable); }},
        {"YieldToSelf", [&] { return ausrvc::YieldToSelf(callable); }},
        {"YieldToMain", [&] { return ausrvc::YieldToMain(callable); }},
        {"WorkerContext::Post", [&] { return worker.Post(callable); }},
        {"Timer::Start",
         [&] { return ausrvc::Timer::Start(10, callable) ? AUSRVC_OK : AUSRVC_FAILED; }},
    };
    for (const Case& c : cases) {
        int32_t result = AUSRVC_OK;
        EXPECT_NO_THROW(result = c.handOver()) << c.name;
        EXPECT_EQ(result, AUSRVC_FAILED) << c.name;
        EXPECT_EQ(alive->load(), 1) << c.name;  // the original only
    }
    EXPECT_EQ(LiveAllocations(), before);
}

// --- Timers -----------------------------------------------------------------------------

namespace {
std::atomic<int> timerFired{0};
std::atomic<uint32_t> lastValue{0};
void OnTimer(uint32_t, uint32_t value) {
    ++timerFired;
    lastValue = value;
}
}  // namespace

TEST(CppTimerTest, OwnerStopsAPendingTimer) {
    timerFired = 0;
    {
        ausrvc::Timer stopped = ausrvc::Timer::Start(10, OnTimer, 1);
        ASSERT_TRUE(stopped);
        ausrvc::Timer moved = std::move(stopped);
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(moved);
    }
    ausrvc::Timer later = ausrvc::Timer::Start(60, OnTimer, 2);
    ASSERT_TRUE(later);
    ASSERT_TRUE(PumpUntil([] { return timerFired.load() > 0; }));
    EXPECT_EQ(timerFired.load(), 1);
    EXPECT_EQ(lastValue.load(), 2u);                         // the stopped one never fired
    EXPECT_EQ(AuSrvcTimerStop(later.get()), AUSRVC_FAILED);  // expired: nothing to stop
    later.reset();
}

TEST(CppTimerTest, RefusedStartGivesAnEmptyOwner) {
    ausrvc::Timer timer = ausrvc::Timer::Start(10, nullptr, 0);
    EXPECT_FALSE(timer);
    EXPECT_EQ(timer.get(), 0u);
}

// A capturing callable runs once, on the thread that started its timer, and is released
// after it ran: owned, given up, and started on a worker.
TEST(CppTimerTest, CallableTimerRunsOnceOnItsThreadAndIsReleased) {
    Count alive = NewCount();
    std::atomic<int> runs{0};
    std::atomic<ContextId> ranOn{0};
    const std::string text = "captured by value, longer than any short-string buffer";
    auto callable = [&runs, &ranOn, text, t = Tracked(alive)] {
        if (text.size() > 40) ++runs;
        ranOn = ausrvc::CurrentContext();
    };
    const long before = LiveAllocations();
    {
        ausrvc::Timer owned = ausrvc::Timer::Start(10, callable);
        ASSERT_TRUE(owned);
        ASSERT_TRUE(PumpUntil([&] { return runs.load() == 1 && alive->load() == 1; }));
        EXPECT_EQ(ranOn.load(), ausrvc::CurrentContext());
    }                             // the owner's stop fails harmlessly and releases nothing twice
    EXPECT_EQ(alive->load(), 1);  // `callable` itself

    EXPECT_NE(ausrvc::Timer::Start(10, callable).release(), 0u);
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 2 && alive->load() == 1; }));

    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Post([&callable] { ausrvc::Timer::Start(10, callable).release(); }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 3 && alive->load() == 1; }));
    EXPECT_EQ(ranOn.load(), worker.id());

    // A later timer expires after them: none of them ran a second time.
    std::atomic<bool> later{false};
    ausrvc::Timer marker = ausrvc::Timer::Start(40, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(runs.load(), 3);
    marker.reset();
    worker.reset();
    EXPECT_EQ(LiveAllocations(), before);
}

// A stopped timer's callable is released and never runs.
TEST(CppTimerTest, StoppedCallableTimerIsReleasedUnrun) {
    Count alive = NewCount();
    std::atomic<bool> ran{false};
    const long before = LiveAllocations();
    ausrvc::Timer timer = ausrvc::Timer::Start(10, [&ran, t = Tracked(alive)] { ran = true; });
    ASSERT_TRUE(timer);
    ausrvc::Timer moved = std::move(timer);
    timer.reset();  // empty: stops nothing
    EXPECT_EQ(alive->load(), 1);
    moved.reset();
    EXPECT_EQ(alive->load(), 0);
    std::atomic<bool> later{false};
    ausrvc::Timer marker = ausrvc::Timer::Start(40, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_FALSE(ran.load());
    marker.reset();
    EXPECT_EQ(LiveAllocations(), before);
}

namespace {
int32_t RefuseTimerStart(uint32_t*, uint32_t, TimerCallback, uint32_t) { return AUSRVC_FAILED; }
}  // namespace

TEST(CppTimerTest, CallableTimerWhoseStartFailsIsReleased) {
    Count alive = NewCount();
    const long before = LiveAllocations();
    ImportHook refuse("AuSrvcTimerStart", reinterpret_cast<void*>(&RefuseTimerStart));
    ASSERT_TRUE(refuse.Installed());
    ausrvc::Timer timer = ausrvc::Timer::Start(10, Tracked(alive));
    EXPECT_FALSE(timer);
    EXPECT_EQ(alive->load(), 0);
    EXPECT_EQ(LiveAllocations(), before);
}

// The timers of a worker that ended can never fire: their callables are released with
// the worker, whether an owner still holds the timer or it was given up.
TEST(CppTimerTest, TimersOfAnEndedWorkerAreReleased) {
    Count alive = NewCount();
    ausrvc::Timer kept;
    std::atomic<bool> started{false};
    ausrvc::WorkerContext worker = ausrvc::WorkerContext::Create(IgnoreAll);
    ASSERT_TRUE(worker);
    ASSERT_EQ(worker.Post([&] {
        kept = ausrvc::Timer::Start(60000, Tracked(alive));
        ausrvc::Timer::Start(60000, Tracked(alive)).release();
        started = true;
    }),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
    ASSERT_TRUE(kept);
    EXPECT_EQ(alive->load(), 2);
    worker.reset();
    EXPECT_EQ(alive->load(), 0);
    kept.reset();  // the box went with the worker: not released again
    EXPECT_EQ(alive->load(), 0);
}

// --- Locks ------------------------------------------------------------------------------

TEST(CppCriticalSectionTest, GuardsAcrossThreadsAndIsRecursive) {
    ausrvc::CriticalSection lock;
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
    EXPECT_FALSE(lock);
    ASSERT_TRUE(moved);
    std::unique_lock<ausrvc::CriticalSection> held(moved);
    EXPECT_TRUE(held.owns_lock());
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
            EXPECT_FALSE(plugIn.dropsPendingWork());  // a C plug-in without the entry point
            slot = plugIn.get();
            EXPECT_NE(slot, 0);
            EXPECT_EQ(entries[1], nullptr);
            auto open = ausrvc::EntryPoint<LONG (*)(void)>(entries[0]);
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open(), 1);
        }
        EXPECT_FALSE(search.Next());  // stays at the end
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_FAILED);  // freed by the owner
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

namespace {

using HandToMainProc = int32_t (*)(std::atomic<int>*, std::atomic<int>*);
using StartTimerProc = int32_t (*)(uint32_t, std::atomic<int>*, std::atomic<int>*);

// test_layer_plugin.dll copied to a plug-in file of its own and loaded by a PlugIn owner.
struct LayerPlugIn {
    LayerPlugIn() {
        path = dir.File("layer.dev");
        if (!CopyFileA((testing_support::ExeDirectory() + "test_layer_plugin.dll").c_str(),
                       path.c_str(), TRUE)) {
            return;
        }
        PlugInRecord record = {};
        std::strcpy(record.path, path.c_str());
        const char* const names[] = {"PlugInHandToMain", "PlugInStartTimer"};
        FARPROC entries[2] = {};
        owner = ausrvc::PlugIn::Load(record, names, entries);
        handToMain = ausrvc::EntryPoint<HandToMainProc>(entries[0]);
        startTimer = ausrvc::EntryPoint<StartTimerProc>(entries[1]);
    }
    bool Loaded() const { return GetModuleHandleA(path.c_str()) != nullptr; }

    TempDir dir;
    std::string path;
    ausrvc::PlugIn owner;
    HandToMainProc handToMain = nullptr;
    StartTimerProc startTimer = nullptr;
};

}  // namespace

// Freeing a plug-in whose own callables are still queued: the owner has it drop them (they
// are released unrun), and the module stays loaded for the work items that still come
// back to it, which then find nothing to run.
TEST(CppPlugInTest, FreeingAPlugInDropsItsQueuedWork) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.owner);
    ASSERT_TRUE(plugIn.handToMain && plugIn.startTimer);
    EXPECT_TRUE(plugIn.owner.dropsPendingWork());
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    ASSERT_EQ(plugIn.handToMain(&alive, &ran), AUSRVC_OK);
    ASSERT_EQ(plugIn.startTimer(10, &alive, &ran), AUSRVC_OK);
    ASSERT_EQ(plugIn.startTimer(60000, &alive, &ran), AUSRVC_OK);
    EXPECT_EQ(alive.load(), 3);

    plugIn.owner.reset();
    EXPECT_EQ(alive.load(), 0);
    EXPECT_TRUE(plugIn.Loaded());

    // The plug-in's queued item comes back before this marker; its short timer would
    // have expired before the later one.
    std::atomic<bool> marker{false};
    ASSERT_EQ(ausrvc::YieldToMain([&marker] { marker = true; }), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return marker.load(); }));
    std::atomic<bool> later{false};
    ausrvc::Timer laterTimer = ausrvc::Timer::Start(60, [&later] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(alive.load(), 0);
}

// A plug-in with nothing pending is unloaded as usual; work that ran is not counted.
TEST(CppPlugInTest, APlugInWithNothingPendingIsUnloaded) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.owner);
    ASSERT_TRUE(plugIn.handToMain);
    std::atomic<int> alive{0};
    std::atomic<int> ran{0};
    ASSERT_EQ(plugIn.handToMain(&alive, &ran), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return ran.load() == 1 && alive.load() == 0; }));
    ASSERT_TRUE(plugIn.Loaded());
    plugIn.owner.reset();
    EXPECT_FALSE(plugIn.Loaded());
}

// --- Profiles ---------------------------------------------------------------------------

TEST(CppProfileTest, ReadersReturnWholeValues) {
    TempDir dir;
    const std::string file = dir.File("p.ini");
    const std::string longValue(5000, 'x');
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Long", longValue.c_str(), file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Key07", "seven", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "Short", "abc", file.c_str()));

    struct Case {
        const char* key;
        std::string expected;
    } cases[] = {{"Long", longValue}, {"Short", "abc"}, {"Missing", "fallback"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", c.key, "fallback", file.c_str()),
                  c.expected)
            << c.key;
    }
    // Without a default text: "" for a missing key, as ReadProfileString gives.
    EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", "Short", file.c_str()), "abc");
    EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", "Missing", file.c_str()), "");
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf("S", "Key", 7, "", file.c_str()), "seven");
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf("S", "Key", 7, file.c_str()), "seven");
    EXPECT_EQ(ausrvc::ReadPrivateProfileStringCf("S", "Key", 8, file.c_str()), "");
    EXPECT_EQ(ausrvc::ReadPrivateProfileString("S", nullptr, "", file.c_str()),
              std::string("Long\0Key07\0Short\0", 17));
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
    const std::optional<std::string> path = ausrvc::ProfilePath("auvdc.dat");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, beside + "auvdc.dat");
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
