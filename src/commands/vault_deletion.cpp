/*
 * Deletes the vault folder after a full password unlock has succeeded, then clears the state that
 * referred to it. The order matters: the password check and the folder's destruction can both
 * fail, and the path and keys are dropped only after both.
 */
#include "commands/vault_deletion.h"

#include <filesystem>
#include <string>

#include "app/command_context.h"
#include "vault/destruction.h"
#include "vault/unlock.h"

namespace grix::commands {

namespace fs = std::filesystem;

Status delete_vault(crypto::SecretString password, app::AppState& state, app::Desktop& desktop) {
  GRIX_TRY_ASSIGN(fs::path dir, app::current_vault_path(state));
  {
    auto keys = vault::unlock_with_password(password.view(), dir, state.env().vault_env());
    // Wiped before the result is examined, so success and failure alike go on without the
    // password.
    password.wipe();
    if (!keys.ok()) return make_error(std::string(kIncorrectPasswordText));
  }  // the key set wipes itself here: it is not used
  GRIX_TRY_STATUS(vault::destroy_vault_folder(dir));
  state.clear_vault_path();
  state.clear_session_keys();
  (void)desktop.set_main_window_capture_protection(false);
  return ok_status();
}

void register_vault_deletion_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("delete_vault", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(
        delete_vault(crypto::SecretString(args.take_text("password")), ctx.state, ctx.desktop));
  });
}

}  // namespace grix::commands
