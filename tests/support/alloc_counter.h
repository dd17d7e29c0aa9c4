// Counts the C++ heap blocks alive in the test process. Suites that link the library's
// objects directly see the library's own allocations here too.
#ifndef AUSRVC_TESTS_SUPPORT_ALLOC_COUNTER_H
#define AUSRVC_TESTS_SUPPORT_ALLOC_COUNTER_H

#include <cstddef>

namespace testing_support {

long LiveAllocations();

// Called on the releasing thread with every block operator delete is about to give back,
// and the size it was asked for, while its bytes are still as the owner left them: a test
// that links the library's objects sees each of the library's records go, and whose it was.
using ReleaseObserver = void (*)(const void* block, std::size_t size);
// Installs `observer` (null: none) and returns the one it replaces.
ReleaseObserver SetReleaseObserver(ReleaseObserver observer);

}  // namespace testing_support

#endif
