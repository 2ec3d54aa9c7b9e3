#include "commands/vault_deletion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "app/command_context.h"
#include "util/folder_names.h"
#include "util/os_error.h"
#include "vault/paths.h"
#include "vault/secure_delete.h"
#include "vault/unlock.h"

namespace grix::commands {
namespace {

namespace fs = std::filesystem;

// Empties and removes the real folder `folder` (not a link).
Status destroy_folder(const fs::path& folder) {
  GRIX_TRY_ASSIGN(std::vector<std::string> names, folder_names(folder));
  // The database and its MAC go last: until then the vault still opens with the password, so a
  // deletion that fails half-way can be run again.
  for (const std::string& name : names) {
    if (name == vault::kDatabaseFile || name == vault::kMacFile) continue;
    GRIX_TRY_STATUS(vault::secure_delete_dir(folder / name));
  }
  GRIX_TRY_STATUS(vault::secure_delete_dir(vault::mac_path(folder)));
  GRIX_TRY_STATUS(vault::secure_delete_dir(vault::database_path(folder)));
  if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) return os_error();
  return ok_status();
}

}  // namespace

Status destroy_vault_folder(const fs::path& dir) {
  struct stat link_stat{};
  if (::lstat(dir.c_str(), &link_stat) != 0) return errno == ENOENT ? ok_status() : Status(os_error());
  if (!S_ISLNK(link_stat.st_mode)) {
    if (!S_ISDIR(link_stat.st_mode)) return vault::secure_delete_dir(dir);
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

Status delete_vault(crypto::SecretString password, app::AppState& state, app::Desktop& desktop) {
  GRIX_TRY_ASSIGN(fs::path dir, app::current_vault_path(state));
  {
    auto keys = vault::unlock_with_password(password.view(), dir, state.env().vault_env());
    password.wipe();
    if (!keys.ok()) return make_error(std::string(kIncorrectPasswordText));
  }  // the key set wipes itself here: it is not used
  GRIX_TRY_STATUS(destroy_vault_folder(dir));
  state.clear_vault_path();
  state.clear_session_keys();
  (void)desktop.set_main_window_capture_protection(false);
  return ok_status();
}

void register_vault_deletion_commands(ipc::Dispatcher& dispatcher) {
  dispatcher.bind("delete_vault", [](ipc::Arguments& args, ipc::CommandContext& ctx) {
    return ipc::Reply::from_status(
        delete_vault(crypto::SecretString(args.take_text("password")), ctx.state, ctx.desktop));
  });
}

}  // namespace grix::commands
