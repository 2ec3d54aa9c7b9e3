// How many processor cores work may be shared out over.
#pragma once

namespace grix {

// The cores this process may run on (its CPU affinity, which a user or a container may narrow
// below the machine's count), at least 1. More threads than that only take turns on the same cores.
unsigned usable_cores();

}  // namespace grix
