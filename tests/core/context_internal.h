// Fixture of the internal context suites, which count allocations around context calls.
#ifndef AUSRVC_TESTS_CORE_CONTEXT_INTERNAL_H
#define AUSRVC_TESTS_CORE_CONTEXT_INTERNAL_H

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "context_calls.h"
#include "core/context_window.h"
#include "core/module_state.h"
#include "core/thread_state.h"

class ContextInternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
        context_calls::ClearCalls();
        // The registries keep their storage once they have had any: give it to them
        // before the test takes its first count.
        {
            ausrvc::LockGuard guard(ausrvc::ContextLock);
            for (ausrvc::IdTable* table : {&ausrvc::ContextWorkers, &ausrvc::ContextWindows}) {
                table->Insert(0xFFFFFFFCu, 1);
                table->Erase(0xFFFFFFFCu);
            }
        }
        WarmQueuePool();
    }

public:
    // Work queues are kept for the next context once they had one: a few are made ahead,
    // so that a count across a context's life sees only what that life holds.
    // So are the states threads keep while they use the library, given back at their end.
    static void WarmQueuePool() {
        ausrvc::ContextWindow records[4];
        for (auto& record : records) ausrvc::CreateContextWindow(record, ausrvc::ModuleInstance);
        for (auto& record : records) ausrvc::DestroyContextWindow(record, ausrvc::ModuleInstance);
        WarmThreadStates();
    }
    static void WarmThreadStates() {
        std::vector<std::thread> threads;
        std::atomic<int> holding{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&holding] {
                ausrvc::CurrentThreadState();
                ++holding;
                while (holding.load() < 8) Sleep(1);  // all at once: eight states
            });
        }
        for (auto& t : threads) t.join();
    }
};

// The number of items listed in the context's queue: posted and not yet run or released.
inline uint32_t ListedItems(const ausrvc::ContextWindow& record) {
    ausrvc::WorkQueue* queue = record.queue.load();
    if (!queue) return 0;
    ausrvc::LockGuard guard(queue->lock);
    return queue->listed;
}

// Registers the record under `context` in place of whatever was there.
inline void RegisterContext(uint32_t context, ausrvc::ContextWindow& record) {
    ausrvc::LockGuard guard(ausrvc::ContextLock);
    ausrvc::ContextWindows.Erase(context);
    ausrvc::ContextWindows.Insert(context, reinterpret_cast<uint64_t>(&record));
}

#endif
