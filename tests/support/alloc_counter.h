// Counts the C++ heap blocks alive in the test process. Suites that link the library's
// objects directly see the library's own allocations here too.
#ifndef AUSRVC_TESTS_SUPPORT_ALLOC_COUNTER_H
#define AUSRVC_TESTS_SUPPORT_ALLOC_COUNTER_H

namespace testing_support {

long LiveAllocations();

}  // namespace testing_support

#endif
