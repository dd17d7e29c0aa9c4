// Fixture of the internal context suites, which count allocations around context calls.
#ifndef AUSRVC_TESTS_CORE_CONTEXT_INTERNAL_H
#define AUSRVC_TESTS_CORE_CONTEXT_INTERNAL_H

#include <gtest/gtest.h>

#include "context_calls.h"
#include "core/module_state.h"

class ContextInternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
        context_calls::ClearCalls();
        // The registries keep their storage once they have had any: give it to them
        // before the test takes its first count.
        ausrvc::LockGuard guard(ausrvc::ContextLock);
        for (ausrvc::IdTable* table : {&ausrvc::ContextWorkers, &ausrvc::ContextWindows}) {
            table->Insert(0xFFFFFFFCu, 1);
            table->Erase(0xFFFFFFFCu);
        }
    }
};

#endif
