// Rows of the platform-free code, run natively.
#ifndef AUSRVC_BENCH_PORTABLE_ROWS_H
#define AUSRVC_BENCH_PORTABLE_ROWS_H

#include <vector>

#include "bench/harness.h"

namespace bench {

std::vector<Row> IdTableRows();
std::vector<Row> AddressRows();

}  // namespace bench

#endif
