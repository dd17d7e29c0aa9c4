// The C++20 add-on ausrvc_coro.hpp through the real DLL: a coroutine moves between contexts
// with co_await ResumeOn, learns of a refused hand-over, and is destroyed, not leaked, when
// the library drops its hand-over unrun.
#include <gtest/gtest.h>

#include <atomic>

#include "ausrvc_coro.hpp"
#include "layer_fixture.h"
#include "support/alloc_counter.h"
#include "support/pump.h"

using layer_fixture::Count;
using layer_fixture::Event;
using layer_fixture::NewCount;
using layer_fixture::Tracked;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;

namespace {

ausrvc::ContextId Self() { return static_cast<ausrvc::ContextId>(GetCurrentThreadId()); }

struct Trail {
    std::atomic<ausrvc::ContextId> onWorker{0};
    std::atomic<ausrvc::ContextId> backOnMain{0};
    std::atomic<bool> done{false};
};

ausrvc::FireAndForget Travel(ausrvc::Context worker, Trail& trail) {
    co_await ausrvc::ResumeOn(worker);
    trail.onWorker = Self();
    co_await ausrvc::ResumeOn(ausrvc::MainContext());
    trail.backOnMain = Self();
    trail.done = true;
}

}  // namespace

TEST(CppCoroutineTest, ResumeOnMovesTheCoroutineBetweenContexts) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    Trail trail;
    Travel(worker, trail);
    EXPECT_FALSE(trail.done.load());  // suspended until the worker runs it
    ASSERT_TRUE(PumpUntil([&] { return trail.done.load(); }));
    EXPECT_EQ(trail.onWorker.load(), worker.id());
    EXPECT_EQ(trail.backOnMain.load(), Self());
}

namespace {

struct Refusals {
    bool threw = false;
    bool tried = true;
    ausrvc::ContextId after = 0;
    bool done = false;
};

ausrvc::FireAndForget Refused(ausrvc::Context nowhere, Refusals& r) {
    try {
        co_await ausrvc::ResumeOn(nowhere);
    } catch (const ausrvc::HandOverRefused&) {
        r.threw = true;
    }
    r.tried = co_await ausrvc::TryResumeOn(nowhere);
    r.after = Self();
    r.done = true;
}

}  // namespace

// A refused hand-over resumes the coroutine at once on its own thread, with the exception or
// with false.
TEST(CppCoroutineTest, ARefusedHandOverIsReportedToTheCoroutine) {
    for (const ausrvc::Context nowhere :
         {ausrvc::Context(0x7FFFFFF0u), ausrvc::MainContext(), ausrvc::Context()}) {
        Refusals r;
        Refused(nowhere, r);
        EXPECT_TRUE(r.done);  // it never suspended
        EXPECT_TRUE(r.threw);
        EXPECT_FALSE(r.tried);
        EXPECT_EQ(r.after, Self());
    }
}

namespace {

ausrvc::FireAndForget Stranded(ausrvc::Context worker, Count count, std::atomic<bool>& ranOn) {
    Tracked local(count);
    co_await ausrvc::ResumeOn(worker);
    ranOn = true;
}

}  // namespace

// A hand-over that the worker's end drops destroys the coroutine there: its locals go on the
// worker's thread, its frame is freed, and it never runs on.
TEST(CppCoroutineTest, ADroppedHandOverDestroysTheCoroutine) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    Count count = NewCount();
    count->watched = worker.id();
    Event gate, holding;
    const long before = LiveAllocations();
    ASSERT_TRUE(layer_fixture::HoldWorker(worker, gate, holding, true));
    ASSERT_TRUE(holding.Wait());
    std::atomic<bool> ranOn{false};
    Stranded(worker, count, ranOn);
    EXPECT_EQ(count->alive.load(), 1);  // suspended, queued behind the quit
    gate.Set();
    worker.reset();
    EXPECT_EQ(count->alive.load(), 0);
    EXPECT_EQ(count->destroyedOnWatched.load(), 1);
    EXPECT_FALSE(ranOn.load());
    EXPECT_EQ(LiveAllocations(), before);
}
