// What a command body needs of an unlocked vault: its own copy of the key set (wiped when the
// command ends) and the vault folder. Command adapters obtain it from the shared state with
// `require_unlocked` and hand it to the body, so bodies never touch shared state themselves.
#pragma once

#include <filesystem>

#include "crypto/kdf.h"

namespace grix::vault {

struct Session {
  crypto::KeySet keys;
  std::filesystem::path dir;
};

}  // namespace grix::vault
