/*
 * Fills an Env with the product's real surroundings and derives the vault folder from the home
 * folder held in it. A missing home is kept as an empty optional and becomes an error only when
 * vault_dir is called.
 */
#include "app/env.h"

#include <cstdio>
#include <string>

#include "vault/paths.h"

namespace grix::app {

Result<std::filesystem::path> Env::vault_dir() const {
  if (!home) return make_error("could not determine home directory");
  return vault::vault_dir_in(*home);
}

Env Env::product() {
  Env env;
  // The system clock is a static object: a non-owning pointer to it.
  env.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &system_clock());
  env.kdf_params = crypto::KdfParams::standard();
  env.user_dirs = platform::user_dirs_from_environment();
  env.home = platform::home_folder_from_environment();
  env.report = [](std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  return env;
}

}  // namespace grix::app
