// Waiting in a test for what another thread or process does. Every allowance for a real wait is
// scaled by one factor for the machine the suite runs on: a sanitizer build on two busy cores takes
// several times longer to answer than on eight idle ones, and a bound that only a quick machine
// meets would fail there at random.
#pragma once

#include <chrono>
#include <thread>

namespace grix::testing {

// GRIX_TEST_SLOWDOWN when it is set (a number of at least 1), else 4 divided by the cores this
// process may run on (taskset and cgroup limits count), never below 1.
double slowdown();

// The allowance for a wait that takes `quick` on a quick machine, scaled to this one.
template <class Rep, class Period>
std::chrono::milliseconds allow(std::chrono::duration<Rep, Period> quick) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quick);
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(static_cast<double>(ms.count()) * slowdown()));
}

// Polls `condition` every 10 ms until it holds or the scaled `quick` allowance has passed; returns
// its last value. The bound only ends a wait that would never succeed: it is not a timing goal.
template <class F>
bool eventually(F condition, std::chrono::milliseconds quick = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + allow(quick);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace grix::testing
