#pragma once

#include <cstdint>
#include <memory>

#include "vault/env.h"

namespace grix::testing {

// A vault environment with cheap Argon2id and a clock the test moves by hand.
struct TestEnv {
  std::shared_ptr<std::int64_t> clock_ms = std::make_shared<std::int64_t>(1'700'000'000'000);
  vault::Env env;

  TestEnv() {
    env.kdf = crypto::KdfParams{1, 8 * 1024};
    auto clock = clock_ms;
    env.now_ms = [clock] { return *clock; };
  }
  std::int64_t now() const { return *clock_ms; }
  void advance(std::int64_t ms) { *clock_ms += ms; }
};

}  // namespace grix::testing
