/*
 * Works out once per process how far test waits are stretched, from an environment override or the
 * usable cores.
 */
#include "support/eventually.h"

#include <sched.h>

#include <cstdlib>
#include <string>

namespace grix::testing {

double slowdown() {
  static const double factor = [] {
    if (const char* forced = std::getenv("GRIX_TEST_SLOWDOWN")) {
      char* end = nullptr;
      const double value = std::strtod(forced, &end);
      if (end != forced && value >= 1) return value;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    // Two cores give 2.0 and one gives 4.0; a failed query counts as one.
    return count >= 4 ? 1.0 : 4.0 / count;
  }();
  return factor;
}

}  // namespace grix::testing
