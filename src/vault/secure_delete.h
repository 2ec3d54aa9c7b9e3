// Deletion that overwrites file contents first: three passes (random, zeros, fresh random), each
// synced to the device, then the unlink.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace grix::vault {

// Removes `path` (a directory tree, a single file, or nothing at all) depth first, each folder
// after its contents. Symbolic links are unlinked, never followed: a link's target is untouched.
// Only regular files are overwritten; other special files are just unlinked. The first failure
// stops the walk and is returned, except an entry that vanished meanwhile ("not found").
Status secure_delete_dir(const std::filesystem::path& path);

// Overwrites one regular file three times over its full length, syncing each pass, then deletes
// it. A symbolic link is unlinked without touching its target. A missing path is an error.
Status secure_delete_file(const std::filesystem::path& path);

}  // namespace grix::vault
