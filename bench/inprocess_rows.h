// The rows of the seam build over the in-process stand-in of the platform.
#ifndef AUSRVC_BENCH_INPROCESS_ROWS_H
#define AUSRVC_BENCH_INPROCESS_ROWS_H

#include <vector>

#include "bench/harness.h"

namespace bench {

std::vector<Row> InProcessRows();

}  // namespace bench

#endif
