// Restoring an archive in two steps: extract and verify everything into a staging folder, then move
// the verified files into place. Nothing outside the staging folder is touched until every entry
// has been decoded and checked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "util/fault_point.h"
#include "util/result.h"

namespace grix::archive {

struct ExtractOptions {
  // Decoding threads; 0 means one per core.
  unsigned threads = 0;
  // Sync every extracted file and folder to disk before returning, so that a crash after the
  // caller switches over to them cannot lose them.
  bool sync = true;
};

struct ExtractedArchive {
  // Paths relative to the staging folder, "/"-separated, of the files written, in central-
  // directory order (for two entries with the same path, the later one is written, at its place).
  std::vector<std::string> files;
  // The folders created, for directory entries and as parents of files; parents first.
  std::vector<std::string> directories;
  // Stored names of entries skipped because their name is unsafe (see safe_relative_path).
  std::vector<std::string> skipped;
};

// Extracts every entry of `reader` into `staging_root`, an existing folder that the caller made
// for this and removes afterwards; it should be empty. Each entry's method, CRC-32, size and
// name are checked: an entry whose name is unsafe is skipped (after its method is checked); a
// directory entry creates just its folder; every other entry becomes a new file (mode 0600)
// holding its data. Entries are decoded in parallel. Files and folders are created one path part
// at a time below `staging_root` without following links: a link anywhere below the staging
// folder, or an existing file where a new one goes, fails the extraction rather than being
// written through. An encrypted entry fails the extraction even when its name would be skipped.
//
// The sizes the entries declare bound what is written (a longer output is an error), so when
// their sum exceeds the free space of the staging folder's file system the extraction is refused
// before anything is written, with "No space left on device (os error 28)".
//
// Errors: the first failing entry's error (lowest position in the central directory): those of
// ZipReader::read_entry, "invalid Zip archive: entry <name> is both a file and a folder",
// "cannot create folder <path>: <part> is a symbolic link", "cannot extract entry <name>:
// <path> is a symbolic link", or the OS text of a failed create, write or sync. On error the staging folder may hold some files; the caller removes it. A file that
// failed midway is removed.
Result<ExtractedArchive> extract_archive(const ZipReader& reader, const std::filesystem::path& staging_root,
                                         const ExtractOptions& options = {});

// Opens the archive at `archive_path` (errors of ZipReader::open_file) and extracts it as above.
Result<ExtractedArchive> extract_archive(const std::filesystem::path& archive_path,
                                         const std::filesystem::path& staging_root,
                                         const ExtractOptions& options = {});

// Moves what extract_archive put in `staging_root` into `target_root`: creates the listed folders
// (and any missing parents) below `target_root`, then renames each listed file over the file of
// the same path there. A rename replaces an existing file or link atomically and never writes
// through a link; a link among the parent folders below `target_root` is refused. The staging
// folder must be on the same file system as `target_root` (inside it, typically), so that no
// move can run out of space. Stops at the first error (files moved before it stay moved); then
// syncs the folders it changed. Errors: "cannot restore <path>: <part> is a symbolic link", or the OS text.
Status install_extracted(const std::filesystem::path& staging_root, const ExtractedArchive& extracted,
                         const std::filesystem::path& target_root);

// What an all-or-nothing install will change below the target, fixed before the first change so
// that the change can still be undone after a crash: the arriving files (paths below the staging
// folder and the target alike, in install order) and the folders of the target that the install
// creates because they are not there yet (parents first). The caller keeps it where the undo can
// find it (a restore writes it into its staging folder).
struct InstallPlan {
  std::vector<std::string> files;
  std::vector<std::string> created_folders;
};

// The three folders of an all-or-nothing install, all on one file system: the verified files as
// extract_archive left them, an empty folder for what the install moves aside, and the target.
struct InstallFolders {
  std::filesystem::path arriving;
  std::filesystem::path replaced;
  std::filesystem::path target;
};

// The plan for installing `extracted` into `target_root` as the target stands now.
Result<InstallPlan> plan_install(const ExtractedArchive& extracted, const std::filesystem::path& target_root);

// The all-or-nothing form of install_extracted, for restoring over files the user still needs,
// in two calls so that the caller can record the plan (and its own progress) in between.
// Creates the plan's folders; moves each `displaced` path of the target into `replaced` (files the
// restored ones make stale: a file or link whole, a folder whole unless restored files go into it,
// and then whatever of it they do not bring); then for each planned file moves the file it
// replaces into `replaced` and renames the arriving file into place; then syncs the target's
// changed folders. No step follows a link, and every step is one rename on one file system.
// `fault` (a test seam) is called after each step: "folder-created", "moved-aside", "installed",
// "synced".
//
// Stops at the first failure without undoing anything: the caller then calls undo_install, and
// the target holds what it held before. On success the replaced files stay below `replaced` for
// the caller to delete. Errors: those of install_extracted.
Status install_planned(const InstallFolders& folders, const InstallPlan& plan,
                       const std::vector<std::string>& displaced = {}, const FaultHook& fault = {});

// Takes back an install_planned of `plan` that stopped part-way, by a failure or by a
// crash: arriving files that are in place go back to `arriving`, everything in `replaced` goes back
// to its place in the target, and the plan's folders are removed again (unless something else
// went into them). Each step is decided by what is on disk, so the undo can itself be interrupted
// and run again. Keeps going past a failing step and returns the first failure's text.
Status undo_install(const InstallFolders& folders, const InstallPlan& plan);

}  // namespace grix::archive
