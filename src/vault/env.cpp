#include "vault/env.h"

#include <chrono>

#include "util/fatal.h"

namespace grix::vault {
namespace {

std::chrono::system_clock::duration since_epoch() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  if (d.count() < 0) fatal("system clock is set before the Unix epoch");
  return d;
}

}  // namespace

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch()).count();
}

std::int64_t unix_now() { return std::chrono::duration_cast<std::chrono::seconds>(since_epoch()).count(); }

const Env& Env::system() {
  static const Env env{crypto::KdfParams::standard(), &system_now_ms};
  return env;
}

}  // namespace grix::vault
