#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "support/app_fixtures.h"
#include "vault/env.h"

namespace grix::testing {

// A vault environment with cheap Argon2id and a clock the test moves by hand.
struct VaultTestEnv {
  std::unique_ptr<ManualClock> clock = std::make_unique<ManualClock>();
  vault::Env env;

  VaultTestEnv() {
    env.kdf = crypto::KdfParams{1, 8 * 1024};
    env.clock = clock.get();
  }
  std::int64_t now() const { return unix_now_millis(*clock); }
  void advance(std::int64_t ms) { clock->advance(std::chrono::milliseconds(ms)); }
};

}  // namespace grix::testing
