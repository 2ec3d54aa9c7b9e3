#include "commands/interrupted.h"

#include "commands/import_export.h"
#include "vault/leftovers.h"
#include "vault/paths.h"
#include "vault/rekey.h"
#include "vault/unused_blobs.h"

namespace grix::commands {

Status finish_interrupted_change(const std::filesystem::path& dir, const vault::Report& report) {
  if (!vault::journal_exists(dir)) return ok_status();
  GRIX_TRY_ASSIGN(std::optional<vault::Journal> journal, vault::read_journal(dir));
  if (!journal) return ok_status();
  if (journal->operation == vault::kRestoreOperation) return finish_interrupted_restore(dir, *journal, report);
  return vault::finish_interrupted_password_change(dir, *journal, report);
}

Status tidy_vault_folder(const std::filesystem::path& dir, const vault::Report& report) {
  GRIX_TRY_STATUS(finish_interrupted_change(dir, report));
  vault::remove_leftovers(dir, report);
  return ok_status();
}

void remove_unused_blobs_after_unlock(const std::filesystem::path& dir, const vault::Report& report) {
  // Commands run one at a time on the command thread, and unlocking is one of them: no other
  // command can be between writing a blob and committing the row that names it while this runs.
  if (Status removed = vault::remove_unused_blob_files(dir, report); !removed.ok() && report) {
    report("Failed to remove the blob files the vault no longer uses: " + removed.message());
  }
}

void tidy_vault_folder_at_start(const app::AppState& state) {
  const vault::Report report = report_of(state);
  auto dir = state.env().vault_dir();
  if (Status tidied = dir.ok() ? tidy_vault_folder(*dir, report) : Status(dir.error()); !tidied.ok()) {
    report("Failed to finish an interrupted change of the vault: " + tidied.message());
  }
}

vault::Report report_of(const app::AppState& state) {
  return [&state](std::string_view line) {
    if (state.env().report) state.env().report(line);
  };
}

}  // namespace grix::commands
