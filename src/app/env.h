// What the backend takes from its surroundings, gathered in one value that is built once at start
// and handed to AppState: the product builds it with `Env::product()`, tests build their own (a
// clock they move by hand, cheap key derivation, folders of their own, a captured error log).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/kdf.h"
#include "platform/user_dirs.h"
#include "util/clock.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::app {

struct Env {
  // Monotonic time for the idle lock, wall time for timestamps and the failed-attempt waits.
  std::shared_ptr<const Clock> clock;
  // Argon2id cost of every key derivation. Always KdfParams::standard() in the product.
  crypto::KdfParams kdf_params = crypto::KdfParams::standard();
  // Where the per-user settings key and the autostart entry live.
  platform::UserDirs user_dirs;
  // The user's home folder, whose "Documents/Grix" is the vault folder; nothing when unknown.
  std::optional<std::filesystem::path> home;
  // Receives the one-line reports of failures that no caller receives ("Failed to ...: text").
  // The product writes them to standard error.
  std::function<void(std::string_view line)> report;

  // The clock and key-derivation cost in the vault core's terms; valid while this Env lives.
  vault::Env vault_env() const { return vault::Env{kdf_params, clock.get()}; }

  // The vault folder inside the home folder, or "could not determine home directory".
  Result<std::filesystem::path> vault_dir() const;

  // The system clock, standard key derivation, the folders of the environment, standard error.
  static Env product();
};

}  // namespace grix::app
