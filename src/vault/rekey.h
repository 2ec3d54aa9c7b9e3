// Re-keying a whole vault under a new password (the password change).
//
// Done in phases so that no failure can leave values under a key nobody holds:
//   1. prepare: every blob file (note, template and revision bodies, attachment contents) is
//      decrypted with the old vault key and written, encrypted with the new one, to a NEW file
//      (synced), piece by piece, so that memory does not grow with the largest file; the search
//      index is written to a temporary file; every encrypted column is re-encrypted in memory;
//      new recovery material is made.
//   2. switch: one transaction updates every row (with the new blob names), the salt, the version
//      marker and the recovery rows.
//   3. clean up: only after the commit are the old blob files removed, the search index renamed
//      into place and the database MAC written under the new integrity key.
// Any failure before the commit removes the new files and leaves the vault exactly as it was,
// under the old password. No link inside the vault folder is followed: one at "blobs", a blob or
// revision file, a revision folder or the search index fails the change with "{part} in the vault
// folder is a symbolic link" before a file outside could be read, written or removed. Failures after the commit are reported, never returned: the new password
// and words are in force by then and must reach the user.
//
// A crash is made safe by the journal (vault/journal.h), written before the first new file: it
// holds the new salt and the name of the new search index. finish_interrupted_password_change then
// tells by the salt in the database whether the switch committed, and either way removes the blob
// files that the database does not reference (the new copies, or the replaced old blobs), installs
// or drops the new search index, and removes the journal. The MAC is left to the next password
// unlock, which rewrites it after SQLite's integrity check.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/kdf.h"
#include "util/fault_point.h"
#include "util/result.h"
#include "vault/env.h"
#include "vault/journal.h"

namespace grix::vault {

// Test seam: called at each named point of the re-key (util/fault_point.h).
using FaultHook = grix::FaultHook;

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
                                 const Report& report, const FaultHook& fault = {});

// Finishes (the new salt is in the database) or undoes (it is not) the password change that
// `journal` records; see above. Files that cannot be removed are reported and left. Errors: the
// database cannot be read, so what it references is unknown (the journal then stays).
Status finish_interrupted_password_change(const std::filesystem::path& dir, const Journal& journal,
                                          const Report& report);

}  // namespace grix::vault
