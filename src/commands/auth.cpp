/*
 * Puts the vault session behind named commands: creating a vault, unlocking and locking it, and
 * answering questions about its state. The session is held in app::AppState as a vault folder and
 * keys: unlock_vault sets both, while create_vault sets just the folder. Creating and vault_exists
 * work on the default folder, but unlocking and rate_limit_status prefer the remembered one.
 */
#include "commands/auth.h"

#include <system_error>

#include "app/command_context.h"
#include "commands/interrupted.h"
#include "commands/settings.h"
#include "util/json_writer.h"
#include "vault/creation.h"
#include "vault/paths.h"
#include "vault/unlock.h"

namespace grix::commands {

// An earlier change that was cut short is settled first, because undoing a restore can bring back
// a "grix.db" that was moved aside; without that step the folder could look empty while it still
// belongs to a vault. The folder is remembered last, so a failed creation leaves the remembered
// path as it was.
Status create_vault(crypto::SecretString password, app::AppState& state) {
  GRIX_TRY_ASSIGN(const std::filesystem::path dir, state.env().vault_dir());
  GRIX_TRY_STATUS(finish_interrupted_change(dir, report_of(state)));
  GRIX_TRY_STATUS(vault::initialize_vault(password.view(), dir, state.env().vault_env()));
  state.set_vault_path(dir);
  return ok_status();
}

void load_and_apply_settings_after_unlock(app::AppState& state, app::Desktop& desktop) {
  auto settings = load_app_settings(state);
  if (!settings.ok()) {
    state.env().report("Failed to load settings: " + settings.message());
    return;
  }
  Status applied = apply_settings(*settings, state, desktop);
  if (!applied.ok()) state.env().report("Failed to apply settings: " + applied.message());
}

// The steps that can fail the unlock come before the state is changed: a wrong password returns at
// vault::unlock_with_password, before the blob clean-up runs and before the folder, idle clock or
// keys are set.
Status unlock_vault(crypto::SecretString password, app::AppState& state, app::Desktop& desktop) {
  GRIX_TRY_ASSIGN(const std::filesystem::path dir, app::remembered_or_default_vault_dir(state));
  GRIX_TRY_STATUS(tidy_vault_folder(dir, report_of(state)));
  GRIX_TRY_ASSIGN(crypto::KeySet keys, vault::unlock_with_password(password.view(), dir, state.env().vault_env()));
  // The password has no further use once the keys exist, so it is wiped now instead of staying in
  // memory while the settings load.
  password.wipe();
  remove_unused_blobs_after_unlock(dir, report_of(state));
  state.set_vault_path(dir);
  state.record_activity();
  state.set_session_keys(keys);
  load_and_apply_settings_after_unlock(state, desktop);
  return ok_status();
}

void lock_vault(app::AppState& state) { state.clear_session_keys(); }

bool is_unlocked(const app::AppState& state) { return state.is_unlocked(); }

bool vault_exists(const app::AppState& state) {
  const auto default_dir = state.env().vault_dir();
  if (!default_dir.ok()) return false;
  const std::filesystem::path& dir = *default_dir;
  // A restore stopped half-way may have moved "grix.db" aside; undone, it is back. Should that
  // fail, the pending change still means a vault is there (the unlock then tells what is wrong),
  // never that a new one may be created.
  (void)finish_interrupted_change(dir, {});
  std::error_code ec;
  // symlink_status looks at the entry itself, so a "grix.db" that links to a missing target still
  // counts. If the status cannot be read, exists() gives false and the journal alone decides.
  return std::filesystem::exists(std::filesystem::symlink_status(vault::database_path(dir), ec)) ||
         vault::journal_exists(dir);
}

void record_activity(app::AppState& state) { state.record_activity(); }

// Asks about the same folder that unlock_vault would use, and needs no keys, so it can be answered
// while the vault is locked.
Result<vault::RateLimitStatus> rate_limit_status(const app::AppState& state) {
  GRIX_TRY_ASSIGN(const std::filesystem::path dir, app::remembered_or_default_vault_dir(state));
  return vault::read_rate_limit_status(dir, state.env().vault_env());
}

void register_auth_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("create_vault", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(create_vault(crypto::SecretString(args.take_text("password")), ctx.state));
  });
  dispatcher.bind("unlock_vault", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(
        unlock_vault(crypto::SecretString(args.take_text("password")), ctx.state, ctx.desktop));
  });
  dispatcher.bind("lock_vault", [](ipc::Arguments&, app::CommandContext& ctx) {
    lock_vault(ctx.state);
    return ipc::Reply::null();
  });
  dispatcher.bind("is_unlocked", [](ipc::Arguments&, app::CommandContext& ctx) {
    return ipc::Reply::boolean(is_unlocked(ctx.state));
  });
  dispatcher.bind("vault_exists", [](ipc::Arguments&, app::CommandContext& ctx) {
    return ipc::Reply::boolean(vault_exists(ctx.state));
  });
  dispatcher.bind("record_activity", [](ipc::Arguments&, app::CommandContext& ctx) {
    record_activity(ctx.state);
    return ipc::Reply::null();
  });
  dispatcher.bind("rate_limit_status", [](ipc::Arguments&, app::CommandContext& ctx) {
    auto status = rate_limit_status(ctx.state);
    if (!status.ok()) return ipc::Reply::error(status.message());
    return ipc::Reply::json_text(json::to_text(*status));
  });
}

}  // namespace grix::commands
