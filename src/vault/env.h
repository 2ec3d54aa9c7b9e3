// The seams of the vault core: the wall clock and the key-derivation cost. The product always
// uses `Env::system()`; tests build their own with a fixed clock and cheap Argon2id parameters.
#pragma once

#include <cstdint>
#include <functional>

#include "crypto/kdf.h"

namespace grix::vault {

struct Env {
  crypto::KdfParams kdf = crypto::KdfParams::standard();
  // Milliseconds since the Unix epoch.
  std::function<std::int64_t()> now_ms;

  static const Env& system();
};

// Wall-clock milliseconds and whole seconds since the Unix epoch. A clock set before 1970 stops
// the program: every timestamp the vault writes would be wrong.
std::int64_t system_now_ms();
std::int64_t unix_now();

}  // namespace grix::vault
