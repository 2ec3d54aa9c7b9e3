// Creating a vault, and inserting note-folder rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/kdf.h"
#include "util/fault_point.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::vault {

// Builds a new vault in `dir` from a master password: the folder and its "blobs" folder, "grix.db"
// with the salt, the version marker, the failed-attempt row and the default folders "Personal",
// "Work" and "Archive", then "grix.db.mac". Fails with "vault already exists at this path" when
// "grix.db" exists. Returns no keys: the caller unlocks afterwards.
//
// The vault is built whole in a staging folder beside `dir` (".grix-create-<name>-<uuid>", same
// parent, so on the same file system) and renamed into place when complete; a `dir` that exists
// and holds other files gets the pieces one by one, "grix.db" last. So a failure or a crash at any
// point leaves no vault (nothing "vault_exists" would see) or a whole one, and never blocks a
// retry. Staging folders of earlier creations that did not finish are removed first. `fault` is a
// test seam called at each step.
Status initialize_vault(std::string_view password, const std::filesystem::path& dir, const Env& env = Env::system(),
                        const FaultHook& fault = {});

// Inserts "Personal", "Work" and "Archive" at the top level, in that order.
Status create_default_folders(const std::filesystem::path& dir, const crypto::KeySet& keys,
                              const FaultHook& fault = {});

// Adds a note folder with the encrypted `name` as the last child of `parent_id` (top level when
// absent) and returns its id. A parent that does not exist fails with SQLite's foreign-key error.
Result<std::string> insert_folder(std::string_view name, const std::optional<std::string>& parent_id,
                                  const std::filesystem::path& dir, const crypto::KeySet& keys);

}  // namespace grix::vault
