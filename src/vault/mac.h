// The MAC of the database file: HMAC-SHA256 of every byte of "grix.db" under the integrity key,
// stored as 32 raw bytes in "grix.db.mac".
#pragma once

#include <filesystem>

#include "crypto/hmac.h"
#include "util/result.h"

namespace grix::vault {

// Reads the whole database file and computes its MAC. A link at "grix.db" is not followed:
// "grix.db in the vault folder is a symbolic link".
Result<crypto::Mac> compute_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key);

// Replaces "grix.db.mac" with `mac` (atomically: a crash leaves the old or the new MAC; a link
// there is replaced, never written through).
Status store_database_mac(const std::filesystem::path& dir, const crypto::Mac& mac);

// compute_database_mac, then store_database_mac.
Status write_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key);

// The stored MAC bytes; empty when the file is missing, unreadable or a link (which never matches).
Bytes read_stored_mac(const std::filesystem::path& dir);

}  // namespace grix::vault
