// The MAC of the database file: HMAC-SHA256 of every byte of "grix.db" under the integrity key,
// stored as 32 raw bytes in "grix.db.mac".
#pragma once

#include <filesystem>

#include "crypto/hmac.h"
#include "util/result.h"

namespace grix::vault {

// Reads the whole database file and computes its MAC.
Result<crypto::Mac> compute_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key);

// Replaces "grix.db.mac" with `mac` (atomically: a crash leaves the old or the new MAC).
Status store_database_mac(const std::filesystem::path& dir, const crypto::Mac& mac);

// compute_database_mac, then store_database_mac.
Status write_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key);

// The stored MAC bytes; empty when the file is missing or unreadable (which never matches).
Bytes read_stored_mac(const std::filesystem::path& dir);

}  // namespace grix::vault
