/*
 * Provides one shared default Env, built at the first call.
 */
#include "vault/env.h"

namespace grix::vault {

const Env& Env::system() {
  static const Env env{};
  return env;
}

}  // namespace grix::vault
