// Thread identifiers that come around again, through the real DLL: a binding, a main
// context and a worker keep their own identity when another thread gets the identifier of
// an ended one. Wine hands identifiers out from one list for every process of the server,
// so these cases run alone (RUN_SERIAL): other test processes would take the identifier
// before this one gets it back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "context_calls.h"
#include "support/pump.h"

using namespace context_calls;
using testing_support::PumpUntil;

// A binding keeps its worker's identity: once the worker is destroyed it names no context,
// also after a new worker has got the same thread identifier, and it still cannot be bound
// again.
TEST(ReusedIdTest, BindingOfADestroyedWorkerNeverFollowsIt) {
    constexpr uint32_t kInstance = 4242;
    Worker bound = StartWorkerContext();
    ASSERT_NE(bound.context, 0u);
    ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance, bound.context), AUSRVC_OK);
    ASSERT_EQ(AuSrvcThreadDestroy(bound.id()), AUSRVC_OK);

    // Thread identifiers come around again after a few hundred workers.
    Worker reused;
    for (int i = 0; i < 5000 && !reused.context; ++i) {
        Worker w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
        if (w.context == bound.context) {
            reused = w;
        } else {
            AuSrvcThreadDestroy(w.id());
        }
    }
    ASSERT_NE(reused.context, 0u) << "no worker got the identifier again";
    ClearCalls();
    EXPECT_EQ(AuSrvcChangeContextByInstance(kInstance, RecordCall, 1, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcBindInstanceToContext(kInstance, reused.context), AUSRVC_FAILED);
    // The new worker itself is reachable by its identifier and by a new binding.
    ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance + 1, reused.context), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContextByInstance(kInstance + 1, RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    AuSrvcThreadDestroy(reused.id());
    std::vector<Call> got = Calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 2u);
}

// A binding to the main context's thread names the main context while that thread is the
// main context (also after a restart on it), and never a worker that gets the thread's
// identifier once the thread has ended.
TEST(ReusedIdTest, BindingOfAnEndedMainContextNeverFollowsIt) {
    constexpr uint32_t kRestarted = 6100, kEnded = 6101;
    // Restarted on the same thread: the binding still reaches it.
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcBindInstanceToContext(kRestarted, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcChangeContextByInstance(kRestarted, RecordCall, 1, 0), AUSRVC_FAILED);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ClearCalls();
    ASSERT_EQ(AuSrvcChangeContextByInstance(kRestarted, RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls()[0].thread, GetCurrentThreadId());
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);

    // A main thread that has ended: a worker with its identifier is not reached.
    DWORD ended = 0;
    std::thread([&ended] {
        ended = GetCurrentThreadId();
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        ASSERT_EQ(AuSrvcBindInstanceToContext(kEnded, 0), AUSRVC_OK);
        ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    }).join();
    Worker reused;
    for (int i = 0; i < 5000 && !reused.context; ++i) {
        Worker w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
        if (w.id() == ended) {
            reused = w;
        } else {
            AuSrvcThreadDestroy(w.id());
        }
    }
    ASSERT_NE(reused.context, 0u) << "no worker got the identifier again";
    EXPECT_EQ(AuSrvcChangeContextByInstance(kEnded, RecordCall, 3, 0), AUSRVC_FAILED);
    AuSrvcThreadDestroy(reused.id());
}

namespace {

// Runs on a new thread: starts the library there, hands work to itself by both routes and
// runs it, then shuts down. The calls seen tell whether it was a working main context.
void StartHandOverAndStop(std::atomic<int>& results) {
    if (AuSrvcStartup() != AUSRVC_OK) return;
    const uint32_t self = GetCurrentThreadId();
    const size_t before = Calls().size();
    if (AuSrvcYield(RecordCall, 1, 0) == AUSRVC_OK &&
        AuSrvcChangeContext(self, RecordCall, 2, 0) == AUSRVC_OK &&
        PumpUntil([before] { return Calls().size() == before + 2; })) {
        results.fetch_add(1);
    }
    AuSrvcShutdown();
}

}  // namespace

// The last shut-down of a main context whose thread has ended forgets it under the thread
// identifier recorded when it was made. When the identifier comes around again, a worker
// or a new main context that gets it works like any other.
TEST(ReusedIdTest, IdentifierOfAnEndedMainThreadServesItsNextOwner) {
    DWORD ended = 0;
    std::thread([&ended] {
        ended = GetCurrentThreadId();
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    }).join();
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);

    // Workers until one has the identifier: every start succeeds, and that one serves.
    bool reusedByWorker = false;
    int creations = 0;
    for (; creations < 5000 && !reusedByWorker; ++creations) {
        Worker w = StartWorkerContext();
        ASSERT_NE(w.context, 0u) << "worker " << creations << " could not start";
        if (w.id() == ended) {
            reusedByWorker = true;
            ClearCalls();
            EXPECT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 3, 0), AUSRVC_OK);
            EXPECT_TRUE(WaitForCalls(1));
        }
        AuSrvcThreadDestroy(w.id());
    }
    ASSERT_TRUE(reusedByWorker) << "no worker got the identifier again";

    // Threads until one has it again and starts the library there.
    std::atomic<int> served{0};
    bool reusedByMain = false;
    for (int i = 0; i < 5000 && !reusedByMain; ++i) {
        std::thread([&] {
            if (GetCurrentThreadId() != ended) return;
            reusedByMain = true;
            StartHandOverAndStop(served);
        }).join();
    }
    ASSERT_TRUE(reusedByMain) << "no thread got the identifier again";
    EXPECT_EQ(served.load(), 1) << "a main context on the reused identifier did not serve";
}
