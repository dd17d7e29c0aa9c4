// Every promise of the interface that a function may be called from any thread, kept by
// the real DLL with several threads calling at once. One row per function family: how many
// threads, how many operations each makes, and what must hold exactly afterwards. The
// threads start together (a barrier), count every deviation, and the row asserts the counts
// once they have joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "support/files.h"
#include "support/profile_fixture.h"
#include "support/pump.h"

namespace {

using testing_support::PumpUntil;

class ThreadSafetyTest;

struct Row {
    const char* name;    // the test's name
    const char* family;  // the functions the header calls safe on any thread
    int threads;
    int operations;     // per thread
    const char* holds;  // what must hold afterwards, exactly
    void (*run)(const Row&, ThreadSafetyTest&);
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.family << " (" << row.threads << " threads)";
}

class ThreadSafetyTest : public ProfileFixture, public ::testing::WithParamInterface<Row> {
public:
    using ProfileFixture::File;
    using ProfileFixture::ReadRaw;
    using ProfileFixture::UseDefaultProfileHere;
    using ProfileFixture::WritePlain;
    using ProfileFixture::WriteScrambled;
};

// Runs body(thread) on `threads` threads released together; returns once all have ended.
void OnThreads(int threads, const std::function<void(int)>& body) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            ++ready;
            while (!go.load()) SwitchToThread();
            body(t);
        });
    }
    while (ready.load() < threads) SwitchToThread();
    go = true;
    for (std::thread& t : running) t.join();
}

// As OnThreads, while the calling thread pumps its messages: for rows whose threads hand
// work to the calling thread, the main context.
void OnThreadsPumping(int threads, const std::function<void(int)>& body) {
    std::atomic<bool> ended{false};
    std::thread runner([&] {
        OnThreads(threads, body);
        ended = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return ended.load(); }, 60000));
    runner.join();
}

// ---------------------------------------------------------------------------------------
// Memory

// Each thread keeps its own blocks and allocates, grows, shrinks and frees them at random:
// every allocation is granted and zero-filled, every resize keeps the bytes that fit,
// every free succeeds. No thread touches another's blocks.
void MemoryBlocks(const Row& row, ThreadSafetyTest&) {
    std::atomic<long> refusedAllocs{0}, dirty{0}, refusedResizes{0}, lostBytes{0};
    std::atomic<long> refusedFrees{0}, operations{0};
    OnThreads(row.threads, [&](int t) {
        std::minstd_rand random(1000 + t);
        struct Block {
            unsigned char* at;
            uint32_t size;
        };
        std::vector<Block> blocks;
        const unsigned char mark = static_cast<unsigned char>(0x40 + t);
        auto sound = [mark](const Block& b) {
            for (uint32_t i = 0; i < b.size; ++i) {
                if (b.at[i] != mark) return false;
            }
            return true;
        };
        for (int i = 0; i < row.operations; ++i) {
            const int op = blocks.size() < 4 ? 0 : blocks.size() >= 16 ? 2 : random() % 3;
            if (op == 0) {
                const uint32_t size = 1 + random() % 2048;
                auto* p = static_cast<unsigned char*>(AuSrvcMemAlloc(0, size));
                if (!p) {
                    ++refusedAllocs;
                    continue;
                }
                for (uint32_t k = 0; k < size; ++k) dirty += p[k] != 0;
                std::memset(p, mark, size);
                blocks.push_back({p, size});
            } else if (op == 1) {
                Block& b = blocks[random() % blocks.size()];
                const uint32_t size = 1 + random() % 4096;
                auto* q = static_cast<unsigned char*>(AuSrvcMemReAlloc(b.at, size));
                if (!q) {
                    ++refusedResizes;
                    continue;
                }
                b.at = q;
                b.size = std::min(b.size, size);
                lostBytes += !sound(b);
                std::memset(q, mark, size);
                b.size = size;
            } else {
                const size_t k = random() % blocks.size();
                lostBytes += !sound(blocks[k]);
                refusedFrees += AuSrvcMemFree(blocks[k].at) != AUSRVC_OK;
                blocks.erase(blocks.begin() + static_cast<long>(k));
            }
            ++operations;
        }
        for (const Block& b : blocks) {
            lostBytes += !sound(b);
            refusedFrees += AuSrvcMemFree(b.at) != AUSRVC_OK;
        }
    });
    EXPECT_EQ(refusedAllocs.load(), 0);
    EXPECT_EQ(dirty.load(), 0);
    EXPECT_EQ(refusedResizes.load(), 0);
    EXPECT_EQ(lostBytes.load(), 0);
    EXPECT_EQ(refusedFrees.load(), 0);
}

// Blocks allocated on one thread are resized and freed on another.
void MemoryHandedOn(const Row& row, ThreadSafetyTest&) {
    const int n = row.threads;
    std::vector<std::vector<void*>> made(n);
    std::atomic<long> refused{0}, refusedResizes{0}, refusedFrees{0};
    OnThreads(n, [&](int t) {
        for (int i = 0; i < row.operations; ++i) {
            void* p = AuSrvcMemAlloc(0, 64 + i % 512);
            if (!p) {
                ++refused;
                continue;
            }
            static_cast<char*>(p)[0] = static_cast<char>(t);
            made[t].push_back(p);
        }
    });
    OnThreads(n, [&](int t) {
        for (void*& p : made[(t + 1) % n]) {
            void* q = AuSrvcMemReAlloc(p, 1024);
            if (!q) {
                ++refusedResizes;
                continue;
            }
            p = q;
        }
    });
    OnThreads(n, [&](int t) {
        for (void* p : made[(t + 2) % n]) refusedFrees += AuSrvcMemFree(p) != AUSRVC_OK;
    });
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(refusedResizes.load(), 0);
    EXPECT_EQ(refusedFrees.load(), 0);
}

// Writable, read-only and null memory get their answers from every thread at once.
void WritablePointerTest(const Row& row, ThreadSafetyTest&) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto* pages = static_cast<char*>(
        VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_READONLY, &old));
    std::atomic<long> wrong{0};
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            wrong += AuSrvcIsBadWritePtr(pages, info.dwPageSize) != 0;
            wrong += AuSrvcIsBadWritePtr(pages + info.dwPageSize, 1) != 1;
            wrong += AuSrvcIsBadWritePtr(pages + info.dwPageSize - 2, 4) != 1;
            wrong += AuSrvcIsBadWritePtr(nullptr, 1) != 1;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    VirtualFree(pages, 0, MEM_RELEASE);
}

// ---------------------------------------------------------------------------------------
// Locks

// One lock, entered twice and left twice per operation by every thread, guards a plain
// counter: no increment is lost and never are two threads inside at once.
void LockExclusion(const Row& row, ThreadSafetyTest&) {
    void* lock = nullptr;
    AuSrvcCSCreate(&lock);
    ASSERT_NE(lock, nullptr);
    long counter = 0;  // guarded by the lock alone
    std::atomic<int> inside{0}, mostInside{0};
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            AuSrvcCSEnter(lock);
            AuSrvcCSEnter(lock);
            const int now = ++inside;
            if (now > mostInside.load()) mostInside = now;
            counter = counter + 1;
            --inside;
            AuSrvcCSLeave(lock);
            AuSrvcCSLeave(lock);
        }
    });
    AuSrvcCSDelete(lock);
    EXPECT_EQ(counter, static_cast<long>(row.threads) * row.operations);
    EXPECT_EQ(mostInside.load(), 1);
}

// Locks created and deleted on every thread at once: each creation gives a lock of its own
// (no handle is live twice), and each lock works.
void LockCreation(const Row& row, ThreadSafetyTest&) {
    std::mutex liveMutex;
    std::set<void*> live;
    std::atomic<long> nulls{0}, shared{0};
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            void* lock = nullptr;
            AuSrvcCSCreate(&lock);
            if (!lock) {
                ++nulls;
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(liveMutex);
                shared += !live.insert(lock).second;
            }
            AuSrvcCSEnter(lock);
            AuSrvcCSLeave(lock);
            {
                std::lock_guard<std::mutex> hold(liveMutex);
                live.erase(lock);
            }
            AuSrvcCSDelete(lock);
        }
    });
    EXPECT_EQ(nulls.load(), 0);
    EXPECT_EQ(shared.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Hand-over and messaging

constexpr UINT kPosted = WM_USER + 0x61;
constexpr UINT kSent = WM_USER + 0x62;
constexpr int kMostProducers = 8;
constexpr int kMostPerProducer = 2000;

struct HandOver {
    DWORD target = 0;
    bool queued = false;  // entered the target's queue in the producer's order
    int32_t result = 0;
    std::atomic<int> runs{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<int> order{0};  // position among the target's runs
    bool handledBeforeReturn = false;
};
HandOver* handOvers = nullptr;     // kMostProducers * kMostPerProducer
std::atomic<int> runPositions[3];  // per target

int TargetIndexOf(DWORD thread);
DWORD targets[3];  // main, worker 1, worker 2

int TargetIndexOf(DWORD thread) {
    for (int i = 0; i < 3; ++i) {
        if (targets[i] == thread) return i;
    }
    return -1;
}

void RunHandOver(uint64_t index, uint64_t) {
    HandOver& h = handOvers[index];
    h.runs.fetch_add(1);
    if (GetCurrentThreadId() != h.target) h.wrongThread = true;
    const int target = TargetIndexOf(GetCurrentThreadId());
    if (target >= 0) h.order = runPositions[target].fetch_add(1) + 1;
}

LRESULT CALLBACK HandOverHandler(HWND, UINT message, WPARAM index, LPARAM) {
    if (message != kPosted && message != kSent) return 0;
    RunHandOver(index, 0);
    return 1;
}

// Producers hand work to two workers and the main context with every kind of hand-over and
// message at once: every call succeeds, every item runs exactly once on its target's
// thread, a send returns only once handled, and one producer's queued items for one target
// run in the order handed over. Afterwards the main context still takes work.
void HandOverAndMessaging(const Row& row, ThreadSafetyTest&) {
    ASSERT_LE(row.threads, kMostProducers);
    ASSERT_LE(row.operations, kMostPerProducer);
    std::unique_ptr<HandOver[]> storage(new HandOver[kMostProducers * kMostPerProducer]);
    handOvers = storage.get();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    uint64_t workers[2] = {};
    HWND windows[2] = {};
    for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(AuSrvcThreadCreate(&workers[w], &windows[w], HandOverHandler), AUSRVC_OK);
    }
    targets[0] = GetCurrentThreadId();
    targets[1] = static_cast<DWORD>(workers[0]);
    targets[2] = static_cast<DWORD>(workers[1]);
    for (auto& p : runPositions) p = 0;
    const uint32_t instance = 0x7100;
    ASSERT_EQ(AuSrvcBindInstanceToContext(instance, workers[1]), AUSRVC_OK);

    OnThreadsPumping(row.threads, [&](int p) {
        std::minstd_rand random(77 + p);
        for (int i = 0; i < row.operations; ++i) {
            const uint64_t index = static_cast<uint64_t>(p) * kMostPerProducer + i;
            HandOver& h = handOvers[index];
            switch (random() % 6) {
                case 0:
                    h.target = targets[0], h.queued = true;
                    h.result = AuSrvcYieldToMain(RunHandOver, index, 0);
                    break;
                case 1:
                    h.target = targets[1], h.queued = true;
                    h.result = AuSrvcChangeContext(targets[1], RunHandOver, index, 0);
                    break;
                case 2:
                    h.target = targets[2], h.queued = true;
                    h.result = AuSrvcChangeContextByInstance(instance, RunHandOver,
                                                             static_cast<uint32_t>(index), 0);
                    break;
                case 3:
                    h.target = targets[0], h.queued = true;
                    h.result = AuSrvcChangeContext(targets[0], RunHandOver, index, 0);
                    break;
                case 4:
                    h.target = targets[1 + i % 2], h.queued = true;
                    h.result = AuSrvcPostMessage(h.target, kPosted, index, 0);
                    break;
                default:
                    h.target = targets[1 + i % 2];
                    h.result = AuSrvcSendMessage(h.target, kSent, index, 0);
                    h.handledBeforeReturn = h.runs.load() == 1;
                    break;
            }
        }
    });
    // Everything queued so far runs before these markers.
    std::atomic<int> drained{0};
    static std::atomic<int>* drainedCount;
    drainedCount = &drained;
    auto marker = [](uint64_t, uint64_t) { drainedCount->fetch_add(1); };
    for (DWORD target : targets) ASSERT_EQ(AuSrvcChangeContext(target, marker, 0, 0), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&] { return drained.load() == 3; }, 30000));

    long failed = 0, notOnce = 0, wrongThread = 0, sentUnhandled = 0, outOfOrder = 0;
    for (int p = 0; p < row.threads; ++p) {
        int lastOrder[3] = {};
        for (int i = 0; i < row.operations; ++i) {
            const HandOver& h = handOvers[p * kMostPerProducer + i];
            failed += h.result != AUSRVC_OK;
            notOnce += h.runs.load() != 1;
            wrongThread += h.wrongThread.load();
            if (!h.queued) {
                sentUnhandled += !h.handledBeforeReturn;
                continue;
            }
            const int target = TargetIndexOf(h.target);
            if (h.order.load() <= lastOrder[target]) ++outOfOrder;
            lastOrder[target] = h.order.load();
        }
    }
    for (uint64_t w : workers) AuSrvcThreadDestroy(static_cast<uint32_t>(w));
    AuSrvcShutdown();
    handOvers = nullptr;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(notOnce, 0);
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(sentUnhandled, 0);
    EXPECT_EQ(outOfOrder, 0);
}

// Every thread asks for its own context identifier at once: each gets its own thread's.
void GetContextOnEveryThread(const Row& row, ThreadSafetyTest&) {
    std::atomic<long> wrong{0};
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            uint64_t context = ~0ull;
            wrong += AuSrvcGetContext(&context) != AUSRVC_OK ||
                     context != static_cast<uint64_t>(GetCurrentThreadId());
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Instance binding

std::atomic<DWORD> ranOn{0};
void RecordThread(uint64_t, uint64_t) { ranOn = GetCurrentThreadId(); }

// Every thread binds the same instances at once, each to its own worker: exactly one
// binding of each instance wins, and work for that instance then runs on the winner's
// worker. Fresh instances bound by one thread each all succeed.
void InstanceBinding(const Row& row, ThreadSafetyTest&) {
    std::vector<uint64_t> workers(row.threads);
    std::vector<HWND> windows(row.threads);
    auto ignore = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    for (int t = 0; t < row.threads; ++t) {
        ASSERT_EQ(AuSrvcThreadCreate(&workers[t], &windows[t], ignore), AUSRVC_OK);
    }
    const uint32_t base = 0x10000;  // bindings are the process's own
    std::vector<std::atomic<int>> wins(row.operations);
    std::vector<std::atomic<int>> winner(row.operations);
    std::atomic<long> ownRefused{0};
    OnThreads(row.threads, [&](int t) {
        for (int i = 0; i < row.operations; ++i) {
            if (AuSrvcBindInstanceToContext(base + i, workers[t]) == AUSRVC_OK) {
                ++wins[i];
                winner[i] = t;
            }
            // One of this thread's own: no other thread binds it.
            const uint32_t own = base + 0x800 + static_cast<uint32_t>(t * row.operations + i);
            ownRefused += AuSrvcBindInstanceToContext(own, workers[t]) != AUSRVC_OK;
        }
    });
    long notOneWinner = 0, wrongTarget = 0;
    for (int i = 0; i < row.operations; ++i) {
        notOneWinner += wins[i].load() != 1;
        ranOn = 0;
        ASSERT_EQ(AuSrvcChangeContextByInstance(base + i, RecordThread, 0, 0), AUSRVC_OK);
        ASSERT_TRUE(PumpUntil([] { return ranOn.load() != 0; }));
        wrongTarget += ranOn.load() != static_cast<DWORD>(workers[winner[i].load()]);
    }
    for (uint64_t w : workers) AuSrvcThreadDestroy(static_cast<uint32_t>(w));
    EXPECT_EQ(notOneWinner, 0);
    EXPECT_EQ(wrongTarget, 0);
    EXPECT_EQ(ownRefused.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Timers

constexpr int kMostTimers = 4096;
struct TimerEnd {
    std::atomic<uint32_t> id{0};
    DWORD owner = 0;
    std::atomic<int> fired{0};
    std::atomic<int> stopped{0};
    std::atomic<bool> wrong{false};  // fired elsewhere or with another identifier
};
TimerEnd* timerEnds = nullptr;

void TimerFired(uint32_t id, uint32_t index) {
    TimerEnd& e = timerEnds[index];
    e.fired.fetch_add(1);
    if (GetCurrentThreadId() != e.owner || id != e.id.load()) e.wrong = true;
}

// Every thread starts its timers (all pending at once), stops some of its own and some of
// the others', and pumps until its own have all ended: every identifier is distinct and not
// 0, and every timer ends exactly once - fired on its own thread with its own identifier,
// or stopped by the one successful stop.
void TimersAcrossThreads(const Row& row, ThreadSafetyTest&) {
    const int total = row.threads * row.operations;
    ASSERT_LE(total, kMostTimers);
    std::unique_ptr<TimerEnd[]> storage(new TimerEnd[kMostTimers]);
    timerEnds = storage.get();
    std::atomic<long> startFailures{0}, doneStarting{0};
    OnThreads(row.threads, [&](int t) {
        std::minstd_rand random(500 + t);
        const int first = t * row.operations;
        for (int i = first; i < first + row.operations; ++i) {
            TimerEnd& e = timerEnds[i];
            e.owner = GetCurrentThreadId();
            uint32_t id = 0;
            if (AuSrvcTimerStart(&id, 200 + random() % 100, TimerFired, static_cast<uint32_t>(i)) !=
                AUSRVC_OK) {
                ++startFailures;
                continue;
            }
            e.id = id;
        }
        ++doneStarting;
        while (doneStarting.load() < row.threads) SwitchToThread();
        // Stops: one in four of any thread's timers, from several threads at once.
        for (int k = 0; k < row.operations / 2; ++k) {
            TimerEnd& e = timerEnds[(random() % (total / 4)) * 4];
            if (e.id.load() && AuSrvcTimerStop(e.id.load()) == AUSRVC_OK) e.stopped.fetch_add(1);
        }
        auto ownEnded = [&] {
            for (int i = first; i < first + row.operations; ++i) {
                if (timerEnds[i].fired.load() + timerEnds[i].stopped.load() == 0) return false;
            }
            return true;
        };
        PumpUntil(ownEnded, 30000);
    });
    std::set<uint32_t> ids;
    long endsNotOne = 0, wrong = 0;
    for (int i = 0; i < total; ++i) {
        const TimerEnd& e = timerEnds[i];
        ids.insert(e.id.load());
        endsNotOne += e.fired.load() + e.stopped.load() != 1;
        wrong += e.wrong.load();
    }
    timerEnds = nullptr;
    EXPECT_EQ(startFailures.load(), 0);
    EXPECT_EQ(ids.size(), static_cast<size_t>(total)) << "identifiers shared";
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(endsNotOne, 0);
    EXPECT_EQ(wrong, 0);
}

std::atomic<bool> sentinelFired{false};
void Sentinel(uint32_t, uint32_t) { sentinelFired = true; }

// The main thread's timers, each stopped by every thread at once: exactly one stop of each
// succeeds, and none of them calls back.
void TimerStoppedByManyAtOnce(const Row& row, ThreadSafetyTest&) {
    ASSERT_LE(row.operations, kMostTimers);
    std::unique_ptr<TimerEnd[]> storage(new TimerEnd[kMostTimers]);
    timerEnds = storage.get();
    for (int i = 0; i < row.operations; ++i) {
        uint32_t id = 0;
        timerEnds[i].owner = GetCurrentThreadId();
        ASSERT_EQ(AuSrvcTimerStart(&id, 100, TimerFired, static_cast<uint32_t>(i)), AUSRVC_OK);
        timerEnds[i].id = id;
    }
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            if (AuSrvcTimerStop(timerEnds[i].id.load()) == AUSRVC_OK)
                timerEnds[i].stopped.fetch_add(1);
        }
    });
    // A timer due after all of them: once it has fired, so would have any of theirs.
    sentinelFired = false;
    uint32_t sentinel = 0;
    ASSERT_EQ(AuSrvcTimerStart(&sentinel, 300, Sentinel, 0), AUSRVC_OK);
    EXPECT_TRUE(PumpUntil([] { return sentinelFired.load(); }));
    long stopsNotOne = 0, fired = 0;
    for (int i = 0; i < row.operations; ++i) {
        stopsNotOne += timerEnds[i].stopped.load() != 1;
        fired += timerEnds[i].fired.load();
    }
    timerEnds = nullptr;
    EXPECT_EQ(stopsNotOne, 0);
    EXPECT_EQ(fired, 0);
}

// ---------------------------------------------------------------------------------------
// Worker contexts

std::atomic<long> workerRuns{0};
// Counts a run on the expected worker, in the total and in the counter at `ran` (if any).
void CountOnWorker(uint64_t expected, uint64_t ran) {
    if (GetCurrentThreadId() != static_cast<DWORD>(expected)) return;
    workerRuns.fetch_add(1);
    if (ran) reinterpret_cast<std::atomic<int>*>(ran)->fetch_add(1);
}

// Every thread starts a worker, hands it work, waits for it and destroys it, over and over:
// every start succeeds with a live worker of its own, its work runs on it, and after the
// destroy the worker's thread has ended.
void WorkersCreatedAndDestroyed(const Row& row, ThreadSafetyTest&) {
    workerRuns = 0;
    std::atomic<long> startFailures{0}, handOverFailures{0}, notRun{0}, stillRunning{0};
    auto ignore = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            uint64_t context = 0;
            HWND window = nullptr;
            if (AuSrvcThreadCreate(&context, &window, ignore) != AUSRVC_OK) {
                ++startFailures;
                continue;
            }
            HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(context));
            std::atomic<int> ran{0};
            if (AuSrvcChangeContext(static_cast<uint32_t>(context), CountOnWorker, context,
                                    reinterpret_cast<uint64_t>(&ran)) != AUSRVC_OK) {
                ++handOverFailures;
            }
            // Work queued before the destroy runs before the worker ends.
            AuSrvcThreadDestroy(static_cast<uint32_t>(context));
            notRun += ran.load() != 1;
            // Its context is closed; its thread ends right after.
            stillRunning += !thread || WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0;
            if (thread) CloseHandle(thread);
        }
    });
    EXPECT_EQ(startFailures.load(), 0);
    EXPECT_EQ(handOverFailures.load(), 0);
    EXPECT_EQ(notRun.load(), 0);
    EXPECT_EQ(stillRunning.load(), 0);
    EXPECT_EQ(workerRuns.load(), static_cast<long>(row.threads) * row.operations);
}

// Hand-overs with a release function from several threads, each thread's lookups
// remembered from one hand-over to the next, while another thread keeps destroying and
// starting bound workers and the main context shuts down and starts again. Each item is
// accounted for by itself: accepted ones run once, on their target, or are released once;
// refused ones neither.
struct Handed {
    std::atomic<int> runs{0}, releases{0}, wrongThread{0};
    DWORD target = 0;
    int32_t result = 1;
};
Handed* handed = nullptr;

void RunHanded(uint64_t index, uint64_t) {
    Handed& h = handed[index];
    if (GetCurrentThreadId() != h.target) h.wrongThread.fetch_add(1);
    h.runs.fetch_add(1);
}
void ReleaseHanded(uint64_t index, uint64_t) { handed[index].releases.fetch_add(1); }

void RememberedHandOversRacingEnds(const Row& row, ThreadSafetyTest&) {
    constexpr int kSlots = 4;
    struct Slot {
        DWORD context;
        uint32_t instance;
    };
    std::mutex slotsLock;
    Slot slots[kSlots] = {};
    auto ignore = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    static uint32_t nextInstance = 0x5100;
    auto start = [&]() -> Slot {
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, ignore) != AUSRVC_OK) return {};
        const uint32_t instance = nextInstance++;
        if (AuSrvcBindInstanceToContext(instance, context) != AUSRVC_OK) return {};
        return {static_cast<DWORD>(context), instance};
    };
    for (Slot& slot : slots) slot = start();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    const DWORD self = GetCurrentThreadId();
    const int producers = row.threads;
    std::vector<Handed> storage(static_cast<size_t>(producers) * row.operations);
    handed = storage.data();
    std::atomic<int> producing{producers};
    std::atomic<bool> stop{false};
    std::atomic<long> startFailures{0};
    std::thread churner([&] {
        for (int i = 0; !stop.load(); ++i) {
            const Slot fresh = start();
            startFailures += fresh.context == 0;
            Slot old;
            {
                std::lock_guard<std::mutex> guard(slotsLock);
                old = slots[i % kSlots];
                slots[i % kSlots] = fresh;
            }
            AuSrvcThreadDestroy(old.context);
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            std::minstd_rand random(static_cast<unsigned>(p) + 1);
            for (int i = 0; i < row.operations; ++i) {
                const uint64_t index = static_cast<uint64_t>(p) * row.operations + i;
                Handed& h = handed[index];
                Slot slot;
                {
                    std::lock_guard<std::mutex> guard(slotsLock);
                    slot = slots[random() % kSlots];
                }
                switch (random() % 3) {
                    case 0:
                        h.target = slot.context;
                        h.result =
                            AuSrvcChangeContextEx(slot.context, RunHanded, ReleaseHanded, index, 0);
                        break;
                    case 1:
                        h.target = slot.context;
                        h.result = AuSrvcChangeContextByInstanceEx(slot.instance, RunHanded,
                                                                   ReleaseHanded, index, 0);
                        break;
                    default:
                        h.target = self;
                        h.result = AuSrvcYieldToMainEx(RunHanded, ReleaseHanded, index, 0);
                        break;
                }
            }
            --producing;
        });
    }
    // The main context serves, and now and then ends with work queued and starts again.
    long restarts = 0;
    while (producing.load() > 0) {
        testing_support::PumpPending();
        if (++restarts % 64 == 0) {
            AuSrvcShutdown();
            ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        }
        Sleep(0);
    }
    for (auto& t : threads) t.join();
    stop = true;
    churner.join();
    for (const Slot& slot : slots) AuSrvcThreadDestroy(slot.context);
    AuSrvcShutdown();  // what main still holds is released here

    long accepted = 0, wrongCount = 0, wrongThread = 0, refusedCalled = 0;
    for (const Handed& h : storage) {
        const int calls = h.runs.load() + h.releases.load();
        if (h.result == AUSRVC_OK) {
            ++accepted;
            wrongCount += calls != 1;
        } else {
            refusedCalled += calls != 0;
        }
        wrongThread += h.wrongThread.load();
    }
    handed = nullptr;
    EXPECT_EQ(startFailures.load(), 0);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(wrongCount, 0) << "accepted items not run or released exactly once";
    EXPECT_EQ(refusedCalled, 0) << "refused items whose callback or release was called";
    EXPECT_EQ(wrongThread, 0) << "items run on another thread than their target";
    EXPECT_GT(restarts, 0);
}

// One worker destroyed by every thread at once: every call returns, the worker ends once,
// and its context is gone.
void WorkerDestroyedByManyAtOnce(const Row& row, ThreadSafetyTest&) {
    auto ignore = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    long stillRunning = 0, stillServing = 0;
    std::atomic<long> results{0};
    for (int i = 0; i < row.operations; ++i) {
        uint64_t context = 0;
        HWND window = nullptr;
        ASSERT_EQ(AuSrvcThreadCreate(&context, &window, ignore), AUSRVC_OK);
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(context));
        ASSERT_NE(thread, nullptr);
        OnThreads(row.threads, [&](int) {
            results += AuSrvcThreadDestroy(static_cast<uint32_t>(context)) == AUSRVC_OK;
        });
        stillRunning += WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0;
        stillServing += AuSrvcChangeContext(static_cast<uint32_t>(context), CountOnWorker, context,
                                            0) == AUSRVC_OK;
        CloseHandle(thread);
    }
    EXPECT_EQ(results.load(), static_cast<long>(row.threads) * row.operations);
    EXPECT_EQ(stillRunning, 0);
    EXPECT_EQ(stillServing, 0);
}

// ---------------------------------------------------------------------------------------
// Profiles

std::string Text(int thread, int i) {
    return "v" + std::to_string(thread) + "-" + std::to_string(i);
}

// Every thread writes its own keys into one file, with the string and the integer writers,
// and reads each back at once; meanwhile all read a plain and a scrambled file and the
// default profile. Every read gives exactly what was written, and afterwards the file
// holds every thread's every key.
void ProfileReadersAndWriters(const Row& row, ThreadSafetyTest& fixture) {
    const std::string shared = fixture.File("shared.ini");
    const std::string plain = fixture.File("plain.ini");
    fixture.WritePlain(plain, {{"Device", "Model", "LX-300"}, {"Device", "Trays", "3"}});
    const std::string scrambled =
        fixture.WriteScrambled("scrambled.ini",
                               {{"Device", "Model", "HiddenModel"}, {"Device", "Trays", "5"}});
    const std::string defaults = fixture.UseDefaultProfileHere();
    fixture.WritePlain(defaults, {{"Host", "Name", "spooler"}, {"Port01", "Speed", "9600"}});
    char expectedPath[MAX_PATH];
    ASSERT_EQ(AuSrvcPrivateIntializeProfile("device.ini", expectedPath), 1);

    std::atomic<long> refusedWrites{0}, wrongReads{0};
    OnThreads(row.threads, [&](int t) {
        char buffer[64];
        for (int i = 0; i < row.operations; ++i) {
            const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            const std::string number = "N" + std::to_string(t) + "_" + std::to_string(i);
            refusedWrites += AuSrvcWritePrivateProfileString("S", key.c_str(), Text(t, i).c_str(),
                                                             shared.c_str()) == 0;
            refusedWrites += AuSrvcWritePrivateProfileInt("S", number.c_str(), t * 100000 + i,
                                                          shared.c_str()) == 0;
            uint32_t n = AuSrvcGetPrivateProfileString("S", key.c_str(), "", buffer, sizeof buffer,
                                                       shared.c_str());
            wrongReads += std::string(buffer, n) != Text(t, i);
            wrongReads += AuSrvcGetPrivateProfileInt("S", number.c_str(), -1, shared.c_str()) !=
                          t * 100000 + i;

            n = AuSrvcGetPrivateProfileString("Device", "Model", "", buffer, sizeof buffer,
                                              plain.c_str());
            wrongReads += std::string(buffer, n) != "LX-300";
            n = AuSrvcGetPrivateProfileString("Device", "Model", "", buffer, sizeof buffer,
                                              scrambled.c_str());
            wrongReads += std::string(buffer, n) != "HiddenModel";
            wrongReads += AuSrvcGetPrivateProfileInt("Device", "Trays", -1, scrambled.c_str()) != 5;
            n = AuSrvcGetProfileString("Host", "Name", "", buffer, sizeof buffer);
            wrongReads += std::string(buffer, n) != "spooler";
            wrongReads += AuSrvcGetProfileIntEx("Port", 1, "Speed", -1) != 9600;
            char path[MAX_PATH];
            wrongReads += AuSrvcPrivateIntializeProfile("device.ini", path) != 1 ||
                          std::strcmp(path, expectedPath) != 0;
        }
    });
    EXPECT_EQ(refusedWrites.load(), 0);
    EXPECT_EQ(wrongReads.load(), 0);
    long missing = 0;
    for (int t = 0; t < row.threads; ++t) {
        for (int i = 0; i < row.operations; ++i) {
            const std::string key = "K" + std::to_string(t) + "_" + std::to_string(i);
            const std::string number = "N" + std::to_string(t) + "_" + std::to_string(i);
            missing += ThreadSafetyTest::ReadRaw(shared, "S", key.c_str()) != Text(t, i);
            missing += ThreadSafetyTest::ReadRaw(shared, "S", number.c_str()) !=
                       std::to_string(t * 100000 + i);
        }
    }
    EXPECT_EQ(missing, 0);
}

// ---------------------------------------------------------------------------------------
// Addresses

// Every address function on every thread at once, on a table of records whose results the
// calling thread worked out first: every result equals it to the byte.
void AddressFunctions(const Row& row, ThreadSafetyTest&) {
    struct Case {
        std::function<std::vector<uint8_t>()> call;
        std::vector<uint8_t> expected;
    };
    auto bytes = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    std::vector<Case> cases;
    auto add = [&](std::function<std::vector<uint8_t>()> call) { cases.push_back({call, call()}); };
    Auaddr inet = {};
    inet.addr1.inet.family = AUSRVC_AF_INET;
    const uint8_t ip[4] = {192, 168, 1, 20};
    std::memcpy(inet.addr1.inet.address, ip, 4);
    Auaddr ipx = {};
    ipx.addr1.ipx.family = AUSRVC_AF_IPX;
    for (int i = 0; i < 6; ++i) ipx.addr1.ipx.node[i] = static_cast<uint8_t>(0x10 + i);
    for (uint16_t kind :
         {AUSRVC_SERVICE_SNMP, AUSRVC_SERVICE_SNMP_TRAP, AUSRVC_SERVICE_PORT_47545}) {
        for (uint16_t transport : {AUSRVC_TRANSPORT_STREAM, AUSRVC_TRANSPORT_DATAGRAM}) {
            for (const Auaddr* templ : {&inet, &ipx}) {
                add([=, &bytes] {
                    Auaddr out;
                    std::memset(&out, 0xA5, sizeof out);
                    const int32_t r = AuSrvcMakeAddrByService(transport, kind, templ, &out);
                    std::vector<uint8_t> b = bytes(&out, sizeof out);
                    b.push_back(static_cast<uint8_t>(r == AUSRVC_OK));
                    return b;
                });
            }
        }
    }
    for (const char* name : {"USB001", "LPT1", "ZRGA1394_07", "LPT_USB12", "COM3"}) {
        Auaddr port = {};
        port.protocol = AUSRVC_PROTO_PORT_CLASS1;
        port.addr1.port.family = AUSRVC_AF_PORT;
        port.addr1.port.servicePort = 0x1234;
        std::strcpy(port.addr1.port.portName, name);
        add([port, &bytes] {
            Nsaddr compact;
            std::memset(&compact, 0xA5, sizeof compact);
            const int32_t r1 = AuSrvcAuaddrToNsaddr(&port, &compact);
            Auaddr back;
            std::memset(&back, 0xA5, sizeof back);
            const int32_t r2 = AuSrvcNsaddrToAuaddr(&compact, &back);
            std::vector<uint8_t> b = bytes(&compact, sizeof compact);
            const std::vector<uint8_t> c = bytes(&back, sizeof back);
            b.insert(b.end(), c.begin(), c.end());
            b.push_back(static_cast<uint8_t>(r1 == AUSRVC_OK));
            b.push_back(static_cast<uint8_t>(r2 == AUSRVC_OK));
            const uint16_t id = AuSrvcGetAddrID(&port);
            b.push_back(static_cast<uint8_t>(id));
            b.push_back(static_cast<uint8_t>(id >> 8));
            return b;
        });
    }
    add([&bytes] {
        const uint16_t w[2] = {AuSrvcChgWordH2N(0x1234), AuSrvcChgWordN2H(0xABCD)};
        const uint32_t d[2] = {AuSrvcChgDWordH2N(0x12345678u), AuSrvcChgDWordN2H(0x89ABCDEFu)};
        std::vector<uint8_t> b = bytes(w, sizeof w);
        const std::vector<uint8_t> c = bytes(d, sizeof d);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    });
    std::atomic<long> wrong{0};
    OnThreads(row.threads, [&](int t) {
        for (int i = 0; i < row.operations; ++i) {
            const Case& c = cases[(i + t) % cases.size()];
            wrong += c.call() != c.expected;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Registry and version

// The registry functions and the version query on every thread at once, on a key of this
// test's own: every answer is the value stored, the version the calling thread got.
void RegistryAndVersion(const Row& row, ThreadSafetyTest&) {
    const std::string subkey =
        "Software\\ausrvc-tests\\threads-" + std::to_string(GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "printer";
    const DWORD number = 0x1234;
    RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(key);
    DWORD platform = 0, major = 0, minor = 0;
    ASSERT_EQ(AuSrvcGetOsVersion(&platform, &major, &minor), AUSRVC_OK);

    std::atomic<long> wrong{0};
    OnThreads(row.threads, [&](int) {
        for (int i = 0; i < row.operations; ++i) {
            HKEY opened = nullptr;
            if (AuSrvcRegOpenKey(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &opened) !=
                AUSRVC_OK) {
                ++wrong;
                continue;
            }
            DWORD type = 0, value = 0, size = sizeof value;
            wrong += AuSrvcRegQueryValue(opened, "Count", nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size) != AUSRVC_OK ||
                     type != REG_DWORD || value != number || size != sizeof number;
            wrong += AuSrvcRegCloseKey(opened) != AUSRVC_OK;
            char data[32] = {};
            size = sizeof data;
            wrong += AuSrvcGetRegValue(HKEY_CURRENT_USER, subkey.c_str(), "Name", &type,
                                       reinterpret_cast<BYTE*>(data), &size) != AUSRVC_OK ||
                     type != REG_SZ || std::strcmp(data, text) != 0 || size != sizeof text;
            DWORD p = 0, ma = 0, mi = 0;
            wrong += AuSrvcGetOsVersion(&p, &ma, &mi) != AUSRVC_OK || p != platform ||
                     ma != major || mi != minor;
        }
    });
    RegDeleteKeyA(HKEY_CURRENT_USER, subkey.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ausrvc-tests");
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Plug-in search

// Every thread searches a folder of its own with a record of its own, over and over, and
// also the folder all of them share: each search finds exactly the files of its folder, of
// its kind, with paths built from its own folder, and closes.
void PlugInSearches(const Row& row, ThreadSafetyTest& fixture) {
    auto touch = [](const std::string& path) {
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return f != INVALID_HANDLE_VALUE;
    };
    struct Folder {
        std::string path;
        std::set<std::string> devs;
    };
    std::vector<Folder> folders(row.threads + 1);  // the last one is shared
    for (int f = 0; f <= row.threads; ++f) {
        folders[f].path = fixture.File("folder" + std::to_string(f));
        ASSERT_TRUE(CreateDirectoryA(folders[f].path.c_str(), nullptr));
        for (int k = 0; k < 2 + f; ++k) {
            const std::string name = "p" + std::to_string(f) + "_" + std::to_string(k) + ".dev";
            ASSERT_TRUE(touch(folders[f].path + "\\" + name));
            folders[f].devs.insert(folders[f].path + "\\" + name);
        }
        ASSERT_TRUE(touch(folders[f].path + "\\other.sts"));
    }
    std::atomic<long> wrongSets{0}, badCloses{0};
    OnThreads(row.threads, [&](int t) {
        for (int i = 0; i < row.operations; ++i) {
            const Folder& folder = folders[i % 2 ? t : row.threads];
            PlugInRecord record = {};
            record.kind = AUSRVC_PLUGIN_KIND_DEV;
            std::set<std::string> found;
            if (AuSrvcFindPlugInEx(&record, folder.path.c_str()) == AUSRVC_OK) {
                do {
                    found.insert(record.path);
                } while (AuSrvcFindPlugInEx(&record, folder.path.c_str()) == AUSRVC_OK);
                badCloses += AuSrvcFindPlugInClose(&record) != 0;
            }
            wrongSets += found != folder.devs;
        }
    });
    EXPECT_EQ(wrongSets.load(), 0);
    EXPECT_EQ(badCloses.load(), 0);
}

// ---------------------------------------------------------------------------------------
// Time and debug hooks

// The tick count, sleep and the debug hooks on every thread at once: every count lies
// between the platform's before and after it, nothing the hooks are given is written.
void TimeAndDebugHooks(const Row& row, ThreadSafetyTest&) {
    std::atomic<long> wrong{0};
    OnThreads(row.threads, [&](int) {
        int target = 0x5A;
        for (int i = 0; i < row.operations; ++i) {
            const DWORD before = GetTickCount();
            const uint32_t ticks = AuSrvcGetTickCount();
            wrong += ticks - before > GetTickCount() - before + 1u;
            AuSrvcSleep(0);
            AuSrvcDebugTraceX(0, "%n", &target);
            AuSrvcDebugSetModuleName("module");
            AuSrvcDebugSetModuleID(static_cast<uint32_t>(i));
            AuSrvcAssert("expression", "file", i);
            wrong += AuSrvcGetDebugLevel() != 0;
        }
        wrong += target != 0x5A;
    });
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------

const Row kRows[] = {
    {"MemoryBlocks", "AuSrvcMemAlloc, AuSrvcMemReAlloc, AuSrvcMemFree", 4, 4000,
     "no allocation, resize or free refused; new blocks zero; no byte of a block lost",
     MemoryBlocks},
    {"MemoryHandedOn", "AuSrvcMemAlloc, AuSrvcMemReAlloc, AuSrvcMemFree", 4, 1000,
     "blocks made on one thread resize and free on others, none refused", MemoryHandedOn},
    {"WritablePointerTest", "AuSrvcIsBadWritePtr", 4, 5000,
     "writable 0, read-only and null 1, every time", WritablePointerTest},
    {"LockExclusion", "AuSrvcCSEnter, AuSrvcCSLeave (recursive)", 4, 20000,
     "counter = threads x operations; at most one thread inside", LockExclusion},
    {"LockCreation", "AuSrvcCSCreate, AuSrvcCSDelete", 4, 1000,
     "every lock created, no live handle given twice", LockCreation},
    {"HandOverAndMessaging",
     "AuSrvcYieldToMain, AuSrvcChangeContext, AuSrvcChangeContextByInstance, AuSrvcPostMessage, "
     "AuSrvcSendMessage",
     6, 600,
     "every call succeeds; every item runs once on its target, in order per producer; a send "
     "returns once handled",
     HandOverAndMessaging},
    {"GetContext", "AuSrvcGetContext", 8, 5000, "each thread gets its own identifier",
     GetContextOnEveryThread},
    {"InstanceBinding", "AuSrvcBindInstanceToContext, AuSrvcChangeContextByInstance", 4, 200,
     "one binding of each contested instance wins and routes the work; unshared ones all bind",
     InstanceBinding},
    {"TimersAcrossThreads", "AuSrvcTimerStart, AuSrvcTimerStop", 4, 250,
     "identifiers distinct and not 0; each timer fired on its thread or stopped, once",
     TimersAcrossThreads},
    {"TimerStoppedByManyAtOnce", "AuSrvcTimerStop", 4, 200,
     "exactly one stop of each timer succeeds; none fires", TimerStoppedByManyAtOnce},
    {"WorkersCreatedAndDestroyed", "AuSrvcThreadCreate, AuSrvcThreadDestroy", 4, 25,
     "every start succeeds; its work runs on it before the destroy returns; its thread ends",
     WorkersCreatedAndDestroyed},
    {"RememberedHandOversRacingEnds",
     "AuSrvcChangeContextEx, AuSrvcChangeContextByInstanceEx, AuSrvcYieldToMainEx, racing "
     "AuSrvcThreadDestroy, AuSrvcThreadCreate, AuSrvcBindInstanceToContext and restarts",
     4, 3000,
     "every accepted item runs once on its target or is released once; a refused one neither",
     RememberedHandOversRacingEnds},
    {"WorkerDestroyedByManyAtOnce", "AuSrvcThreadDestroy", 4, 20,
     "every destroy returns 0; the worker ends; its context is gone", WorkerDestroyedByManyAtOnce},
    {"ProfileReadersAndWriters",
     "profile writers and readers (named, scrambled and default files), "
     "AuSrvcPrivateIntializeProfile",
     4, 100, "every read gives what was written; the file holds every key",
     ProfileReadersAndWriters},
    {"AddressFunctions",
     "AuSrvcMakeAddrByService, AuSrvcAuaddrToNsaddr, AuSrvcNsaddrToAuaddr, AuSrvcGetAddrID, "
     "byte order",
     4, 20000, "every result equal to the byte to the one worked out alone", AddressFunctions},
    {"RegistryAndVersion",
     "AuSrvcRegOpenKey, AuSrvcRegQueryValue, AuSrvcRegCloseKey, AuSrvcGetRegValue, "
     "AuSrvcGetOsVersion",
     4, 300, "every value, type and size as stored; the version as alone", RegistryAndVersion},
    {"PlugInSearches", "AuSrvcFindPlugInEx, AuSrvcFindPlugInClose (a record per thread)", 4, 60,
     "each search finds exactly its folder's files of its kind, and closes", PlugInSearches},
    {"TimeAndDebugHooks", "AuSrvcGetTickCount, AuSrvcSleep, the debug hooks", 4, 5000,
     "counts between the platform's before and after; nothing written", TimeAndDebugHooks},
};

}  // namespace

TEST_P(ThreadSafetyTest, Holds) {
    const Row& row = GetParam();
    RecordProperty("family", row.family);
    RecordProperty("holds", row.holds);
    SCOPED_TRACE(std::string(row.family) + ": " + row.holds);
    row.run(row, *this);
}

INSTANTIATE_TEST_SUITE_P(Families, ThreadSafetyTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
