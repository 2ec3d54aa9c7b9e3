// Creating a vault, and inserting note-folder rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/kdf.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::vault {

// Builds a new vault in `dir` from a master password: the folder and its "blobs" folder, "grix.db"
// with the salt, the version marker, the failed-attempt row and the default folders "Personal",
// "Work" and "Archive", then "grix.db.mac". Fails with "vault already exists at this path" when
// "grix.db" exists. Returns no keys: the caller unlocks afterwards. If creation fails after it
// created "grix.db", the half-made database and MAC are removed again, so a retry can succeed.
Status initialize_vault(std::string_view password, const std::filesystem::path& dir, const Env& env = Env::system());

// Inserts "Personal", "Work" and "Archive" at the top level, in that order.
Status create_default_folders(const std::filesystem::path& dir, const crypto::KeySet& keys);

// Adds a note folder with the encrypted `name` as the last child of `parent_id` (top level when
// absent) and returns its id. A parent that does not exist fails with SQLite's foreign-key error.
Result<std::string> insert_folder(std::string_view name, const std::optional<std::string>& parent_id,
                                  const std::filesystem::path& dir, const crypto::KeySet& keys);

}  // namespace grix::vault
