/*
 * Prints one line, then aborts without running destructors.
 */
#include "util/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace grix {

void fatal(std::string_view message) {
  // The precision bounds the read: `message` may lack a NUL.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace grix
