// The journal of a change of the vault folder made in several steps: a restore, which moves a whole
// staged vault over the current one, and a password change, which writes new blob files beside the
// old ones and switches the rows over in one transaction.
//
// The journal is one small file, ".grix-journal" in the vault folder, holding one JSON object:
//
//   {"operation":"restore","phase":"install","staging":".grix-import-<uuid>"}
//   {"operation":"password-change","phase":"re-encrypt","staging":".search_index.bin.rekey-<uuid>",
//    "new_salt":"<32 hex digits>"}
//
// It is written (temporary file, fsync, rename, fsync of the folder) before the change touches
// anything, rewritten when the change passes its point of no return, and removed last, once the
// change is finished or undone. So a journal found later means the process stopped part-way, and
// it names everything needed to finish or undo that change (commands/interrupted.h decides which).
// Only one change is ever pending: a new one finishes the pending one first.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace grix::vault {

// Receives one line for each failure that no caller receives.
using Report = std::function<void(std::string_view line)>;

inline constexpr std::string_view kRestoreOperation = "restore";
inline constexpr std::string_view kPasswordChangeOperation = "password-change";

struct Journal {
  std::string operation;  // kRestoreOperation or kPasswordChangeOperation
  std::string phase;      // where the change stands; each operation names its own phases
  std::string staging;    // the name (in the vault folder) of the change's own file or folder
  std::string new_salt;   // a password change's new salt in hex: in the database once committed
};

// The pending journal of `dir`, or nothing. A journal that cannot be read or names anything but the
// files its operation makes (a staging name of another form, a path) is an error: the change it
// stands for cannot be finished or undone safely. So is a journal that is a symbolic link, which
// is never read through.
Result<std::optional<Journal>> read_journal(const std::filesystem::path& dir);

// Starts a change: writes its journal, synced with its folder. Refuses while another change is
// pending ("another change of the vault was interrupted and is not finished yet"), since its
// journal must not be lost.
Status begin_journal(const std::filesystem::path& dir, const Journal& journal);

// Replaces the journal of the change under way (to record its next phase).
Status write_journal(const std::filesystem::path& dir, const Journal& journal);

// Removes the journal and syncs the folder; a missing journal is no error.
Status remove_journal(const std::filesystem::path& dir);

// Whether a journal file is there at all (read or not).
bool journal_exists(const std::filesystem::path& dir);

}  // namespace grix::vault
