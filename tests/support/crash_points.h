// Stopping a change made in several steps at each of its fault points (util/fault_point.h): by a
// failure there, or by a crash there. A crash is a child process that ends itself at the point with
// _exit, as a kill would end it: no destructor runs, nothing is cleaned up or undone, and what the
// child wrote is on disk for the test to recover.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/fault_point.h"

namespace grix::testing {

using Change = std::function<void(const FaultHook& fault)>;

// The points `change` passes when nothing goes wrong, in order. The change runs in a child
// process, so it leaves nothing behind here but what it writes to disk.
std::vector<std::string> fault_points_of(const Change& change);

// Runs `change` in a child process that ends itself at its `n`th point (counting from 1). True
// when the child got there.
bool crash_at(const Change& change, std::size_t n);

// A hook that fails the `n`th point it is called at with "injected failure at <point>".
FaultHook fail_at(std::size_t n);

}  // namespace grix::testing
