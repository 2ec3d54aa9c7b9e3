// Finishing or undoing, after a crash, the change of the vault folder that its journal records
// (vault/journal.h), before any command reads the vault:
// - a restore whose files were all in place is finished (the replaced vault's files go); one that
//   stopped earlier is undone file by file (import_export.h);
// - a password change is finished or undone by whether the database holds its new salt
//   (vault/rekey.h).
// Either way the vault folder then holds one whole vault, the old or the new one.
//
// Where it runs: at start-up, before the settings are read (tidy_vault_folder_at_start); in
// unlock_vault and recover_vault_with_key, which also remove the leftovers of interrupted work
// (vault/leftovers.h); and in each command that reads or changes the vault folder without the
// keys and could meet a half-changed vault: vault_exists, create_vault, import_vault and
// change_password. A change under way is interrupted only by the end of the process, so the run
// at start-up settles everything; the others matter when that run failed, and cost one stat.
#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "util/result.h"
#include "vault/journal.h"

namespace grix::commands {

// Settles the pending change of `dir`, if any. Errors: the journal cannot be read, or the vault
// folder cannot be brought back to one whole vault (the journal then stays for the next try).
// Failures that leave the vault whole (a leftover file that cannot be removed) go to `report`.
Status finish_interrupted_change(const std::filesystem::path& dir, const vault::Report& report);

// finish_interrupted_change, then the leftovers of interrupted work (vault/leftovers.h).
Status tidy_vault_folder(const std::filesystem::path& dir, const vault::Report& report);

// Once a password or recovery phrase has proven that `dir` holds the user's vault: removes the blob
// files that no row names (vault/unused_blobs.h), which a kill in the middle of a command leaves.
// Only then, since a database swapped in by someone else names none of the vault's blobs and must
// not make them go. A failure (the database cannot be read) removes nothing and goes to `report`.
void remove_unused_blobs_after_unlock(const std::filesystem::path& dir, const vault::Report& report);

// tidy_vault_folder on the default vault folder, for the start of the program; a failure is
// reported ("Failed to finish an interrupted change of the vault: ...").
void tidy_vault_folder_at_start(const app::AppState& state);

// The report callback of `state`'s environment as a vault::Report.
vault::Report report_of(const app::AppState& state);

}  // namespace grix::commands
