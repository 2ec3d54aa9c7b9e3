// The seams of the vault core: the clock and the key-derivation cost. The product always uses
// `Env::system()`; tests build their own with a clock they move by hand and cheap Argon2id.
#pragma once

#include <cstdint>

#include "crypto/kdf.h"
#include "util/clock.h"

namespace grix::vault {

// Whole seconds since the Unix epoch (wall clock), for the timestamps rows carry.
using grix::unix_now;

struct Env {
  crypto::KdfParams kdf = crypto::KdfParams::standard();
  const Clock* clock = &system_clock();  // not owned: must outlive every call that uses the Env

  // Wall-clock milliseconds since the Unix epoch (the failed-attempt clock).
  std::int64_t now_ms() const { return unix_now_millis(*clock); }

  static const Env& system();
};

}  // namespace grix::vault
