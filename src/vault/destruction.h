// Destroying a vault folder for good: every file overwritten before it is removed.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace grix::vault {

// Overwrites and deletes everything in the vault folder `dir`, then the folder. "grix.db.mac" and
// "grix.db" go last, so that after a failure half-way the vault still opens and the deletion can
// be retried. Nothing below `dir` is followed through a link: a link is removed, its target left
// alone. `dir` itself may be a link to the vault folder: the folder it leads to is emptied and
// removed, then the link. A `dir` that does not exist is no error. Errors: the first failing file
// operation's text; what was destroyed before it stays destroyed.
Status destroy_vault_folder(const std::filesystem::path& dir);

}  // namespace grix::vault
