#include "vault/destruction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "util/folder_names.h"
#include "util/os_error.h"
#include "vault/paths.h"
#include "vault/secure_delete.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

// Empties and removes the real folder `folder` (not a link).
Status destroy_folder(const fs::path& folder) {
  GRIX_TRY_ASSIGN(std::vector<std::string> names, folder_names(folder));
  // The database and its MAC go last: until then the vault still opens with the password, so a
  // deletion that fails half-way can be run again.
  for (const std::string& name : names) {
    if (name == kDatabaseFile || name == kMacFile) continue;
    GRIX_TRY_STATUS(secure_delete_dir(folder / name));
  }
  GRIX_TRY_STATUS(secure_delete_dir(mac_path(folder)));
  GRIX_TRY_STATUS(secure_delete_dir(database_path(folder)));
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

}  // namespace

Status destroy_vault_folder(const fs::path& dir) {
  struct stat link_stat{};
  if (::lstat(dir.c_str(), &link_stat) != 0) return errno == ENOENT ? ok_status() : Status(os_error());
  if (!S_ISLNK(link_stat.st_mode)) {
    if (!S_ISDIR(link_stat.st_mode)) return secure_delete_dir(dir);
    return destroy_folder(dir);
  }
  // The vault path is the user's own link to where the vault lives: that folder is the vault.
  std::error_code ec;
  const fs::path target = fs::canonical(dir, ec);
  if (ec) return os_error(ec.value());
  struct stat target_stat{};
  if (::lstat(target.c_str(), &target_stat) == 0 && S_ISDIR(target_stat.st_mode)) {
    GRIX_TRY_STATUS(destroy_folder(target));
  }
  if (::unlink(dir.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

}  // namespace grix::vault
