// A test seam for changes made in several steps: the change calls the hook at each named step, and
// an error there acts as a failure of that step. A test may also end the process at a step, to see
// what a crash there leaves behind. The product passes no hook.
#pragma once

#include <functional>
#include <string_view>

#include "util/result.h"

namespace grix {

using FaultHook = std::function<Status(std::string_view point)>;

inline Status fault_point(const FaultHook& hook, std::string_view point) {
  return hook ? hook(point) : ok_status();
}

}  // namespace grix
