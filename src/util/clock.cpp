/*
 * Supplies the operating system's clocks and turns a clock's wall time into Unix seconds or
 * milliseconds, both through one check against readings before 1970.
 */
#include "util/clock.h"

#include "util/fatal.h"

namespace grix {
namespace {

class SystemClock final : public Clock {
 public:
  MonoTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
};

std::chrono::system_clock::duration since_epoch(const Clock& clock) {
  auto elapsed = clock.wall_now().time_since_epoch();
  // Tested before any conversion: duration_cast truncates toward zero, so half a second before
  // 1970 would otherwise pass as 0.
  if (elapsed.count() < 0) fatal("system clock is set before 1970-01-01");
  return elapsed;
}

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::int64_t unix_now(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch(clock)).count();
}

std::int64_t unix_now_millis(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch(clock)).count();
}

}  // namespace grix
