// Re-keying a whole vault under a new password (the password change).
//
// Done in phases so that no failure can leave values under a key nobody holds:
//   1. prepare: every blob file (note, template and revision bodies, attachment contents) is
//      decrypted with the old vault key and written, encrypted with the new one, to a NEW file
//      (synced); the search index is written to a temporary file; every encrypted column is
//      re-encrypted in memory; new recovery material is made.
//   2. switch: one transaction updates every row (with the new blob names), the salt, the version
//      marker and the recovery rows.
//   3. clean up: only after the commit are the old blob files removed, the search index renamed
//      into place and the database MAC written under the new integrity key.
// Any failure before the commit removes the new files and leaves the vault exactly as it was,
// under the old password. Failures after the commit are reported, never returned: the new password
// and words are in force by then and must reach the user.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/kdf.h"
#include "util/result.h"
#include "vault/env.h"

namespace grix::vault {

// Test seam: called at each named point of the re-key; an error there acts as a failure of that
// step. The product passes none.
using FaultHook = std::function<Status(std::string_view point)>;

// Points, in order: "blob-written" (after each new blob file), "index-written",
// "before-commit", "in-transaction" (after the row updates, before COMMIT), then after the commit
// "remove-old-blobs", "install-index", "write-mac".
inline constexpr std::string_view kRekeyPointsBeforeCommit[] = {"blob-written", "index-written", "before-commit",
                                                                "in-transaction"};
inline constexpr std::string_view kRekeyPointsAfterCommit[] = {"remove-old-blobs", "install-index", "write-mac"};

struct RekeyOutcome {
  std::vector<std::string> words;  // the new recovery phrase
  crypto::KeySet keys;             // the new key set
};

// Re-keys the vault in `dir` from `old_keys` to keys derived from `new_password` and a new salt.
// `report` receives one line for each failure after the commit.
Result<RekeyOutcome> rekey_vault(const std::filesystem::path& dir, const crypto::KeySet& old_keys,
                                 std::string_view new_password, const Env& env,
                                 const std::function<void(std::string_view)>& report, const FaultHook& fault = {});

}  // namespace grix::vault
