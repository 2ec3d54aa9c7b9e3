// Password unlock: verifies a master password against a vault and returns its key set.
#pragma once

#include <filesystem>
#include <string_view>

#include "crypto/kdf.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::vault {

inline constexpr std::string_view kInvalidPasswordText = "Invalid password";
inline constexpr std::string_view kTamperedText = "Vault metadata appears tampered with or corrupted";

// Runs the failed-attempt gate, derives the keys from the stored salt and proves the password by
// decrypting the version marker (a failure counts as a failed attempt: "Invalid password"). Then
// checks the database MAC: on a mismatch the vault is accepted, and the MAC rewritten, only when
// SQLite's integrity check says "ok"; otherwise "Vault metadata appears tampered with or
// corrupted". Resets the counter on success. Never creates a database.
Result<crypto::KeySet> unlock_with_password(std::string_view password, const std::filesystem::path& dir,
                                            const Env& env = Env::system());

}  // namespace grix::vault
