// Removing files and folder trees of the vault without ever following a symbolic link, with or
// without overwriting the contents first. The overwriting form makes three passes (random, zeros,
// fresh random), each synced to the device, then unlinks.
//
// Every walk goes from an open folder to the names inside it (openat with O_NOFOLLOW, unlinkat),
// so a link met anywhere below the starting point, even one swapped in while the walk runs, is
// removed as a name and its target is never touched. The folders above the starting point are
// the caller's to check.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace grix::vault {

// Removes `path` (a folder tree, a single file, or nothing at all) depth first, each folder after
// its contents, overwriting every regular file first. Links are unlinked, never followed: a link's
// target is untouched; other special files are just unlinked. The first failure stops the walk
// and is returned, except an entry that vanished meanwhile ("not found").
Status secure_delete_dir(const std::filesystem::path& path);

// Overwrites one regular file three times over its full length, syncing each pass, then deletes
// it. A symbolic link is unlinked without touching its target. A missing path is an error.
Status secure_delete_file(const std::filesystem::path& path);

// The walk of secure_delete_dir without overwriting: a plain removal of a tree (or a file, or
// nothing) that never follows a link.
Status remove_tree(const std::filesystem::path& path);

}  // namespace grix::vault
