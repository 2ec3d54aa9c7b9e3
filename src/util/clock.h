// Time sources. Code that measures idleness or waiting times takes a Clock so that tests can move
// time by hand; the product passes `system_clock()`.
#pragma once

#include <chrono>
#include <cstdint>

namespace grix {

class Clock {
 public:
  using MonoTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  // A monotonic instant: unaffected when the wall clock is set back or forward.
  virtual MonoTime monotonic_now() const = 0;

  // The wall clock (for timestamps that are stored or shown).
  virtual WallTime wall_now() const = 0;
};

// The operating system's clocks. Stateless, so one shared instance serves everybody.
const Clock& system_clock();

// Whole seconds since the Unix epoch by `clock`'s wall time, the fraction cut off. Stops the program
// when the wall clock reads a time before 1970: every stored timestamp would be wrong.
std::int64_t unix_now(const Clock& clock = system_clock());

// Milliseconds since the Unix epoch by `clock`'s wall time; the same stop before 1970.
std::int64_t unix_now_millis(const Clock& clock = system_clock());

}  // namespace grix
