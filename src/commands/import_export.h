// Backup and restore of a whole vault as one ZIP archive (extension ".grix").
//
// An archive holds, in this order: "grix.db", "grix.db.mac", "settings.json" (the settings as
// plain compact JSON: the archive is not tied to this user's settings protection),
// "search_index.bin" and every regular file below "blobs" as "blobs/<path>". Files that do not
// exist are left out. The encrypted files travel as they lie on disk, still encrypted under the
// vault's keys. Neither command needs the keys, only a known vault path.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/command_context.h"
#include "archive/extract.h"
#include "archive/zip_writer.h"
#include "util/fault_point.h"
#include "util/result.h"
#include "vault/journal.h"

namespace grix::commands {

// `export_vault`: writes the archive to `dest_path`. The archive is built in an unnamed file in
// the folder of `dest_path` (util/replacement_file.h), read back whole through the archive reader
// (every entry's local header, sizes and CRC-32), and put in place of `dest_path` only when it
// reads back as written, so a failed, damaged or killed backup never replaces an earlier one and
// leaves no temporary file. Entries are
// Deflate level 6, compressed on every core; ZIP64 records are written only when the archive
// needs them (65,535 entries or more, 4 GiB or more). No link inside the vault is followed.
// Unreadable settings leave "settings.json" out without failing. After success the settings'
// `last_backup_at` is set to now (a failure to read or write them is ignored); after a failure it
// stays. Errors: "Vault not initialized", "path contains a NUL character", "cannot write inside
// the vault folder", "{part} in the vault folder is a symbolic link", "the archive did not read
// back correctly: ...", or the file system's or archive writer's text.
Status export_vault(const std::string& dest_path, const app::AppState& state,
                    archive::ZipWriterOptions options = {});

// `import_vault`: restores the archive at `zip_path` into the vault folder, then locks the vault.
// 1. A change of the vault that a crash interrupted is finished or undone first (interrupted.h).
// 2. Every entry is extracted into a staging folder inside the vault folder and verified (method,
//    CRC-32, size); entries whose names could leave the folder ("../x", "/x", "C:/x", "\\srv\x",
//    a NUL) or come to nothing are skipped, "\" separates like "/", and nothing is written
//    through a link.
// 3. The arriving settings ("settings.json", else a "settings.dat" this user can read) are read
//    and stored as this user's "settings.dat"; settings that cannot be read or stored leave the
//    vault's own settings in place.
// 4. The install plan (the files, the folders to create) goes into the staging folder and the
//    journal (vault/journal.h) into the vault folder, both synced. Then the staged files are moved
//    over their targets. When the archive brings "grix.db" (a backup), everything of the replaced
//    vault that it does not bring goes too: the old database's "-journal", "-wal" and "-shm"
//    files, "grix.db.mac", "search_index.bin" and the files below "blobs", so that the vault
//    holds exactly the archive's files and settings. An archive without a database only adds its
//    files. A failure here puts every file back as it was.
// 5. The journal records that every file is in place; the keys are wiped (the vault is locked);
//    the journal and then the staging folder, which holds the replaced files, are removed.
// A crash before step 5 is undone at the next start, one after it finished (finish_interrupted_
// restore). On any failure the vault folder is as it was and the keys stay held. The vault path
// stays. Errors: "Vault not initialized", "path contains a NUL character", the archive reader's
// text (not a regular file, not a ZIP archive, damaged or encrypted entry, unsupported method), or
// the file system's text. `fault` is a test seam
// (util/fault_point.h): "planned", "journaled", those of archive::install_planned, then, once the
// restore is done and a failure no longer undoes it, "committed" and "journal-removed".
Status import_vault(const std::string& zip_path, app::AppState& state, archive::ExtractOptions options = {},
                    const FaultHook& fault = {});

// Finishes or undoes the restore that `journal` records, as a crash left it: with the phase
// "install" every file goes back as it was (archive::undo_install, by the plan in the staging
// folder); with "installed" the restore stands. Then the journal and the staging folder are
// removed. Errors: the plan cannot be read or a file cannot be put back (the journal stays).
Status finish_interrupted_restore(const std::filesystem::path& dir, const vault::Journal& journal,
                                  const vault::Report& report);

// Binds export_vault and import_vault.
void register_vault_archive_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
