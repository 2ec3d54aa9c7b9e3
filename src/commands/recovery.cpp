/*
 * Creates recovery phrases and opens a vault with one. Both ways meet in the vault key: generating
 * wraps the key of an unlocked session under a new phrase, recovering unwraps it from the stored
 * blob and derives the session keys from it. Recovery changes the application state only after
 * every step that can fail.
 */
#include "commands/recovery.h"

#include "app/command_context.h"
#include "commands/auth.h"
#include "commands/interrupted.h"
#include "crypto/bip39.h"
#include "util/json_writer.h"
#include "vault/database.h"
#include "vault/limiter.h"
#include "vault/paths.h"
#include "vault/recovery.h"

namespace grix::commands {

// Works on a locked vault. False also covers an unknown vault path, a database that does not open
// and a blob that does not load, so it does not prove that no phrase was ever issued.
bool has_recovery_key(const app::AppState& state) {
  auto dir = state.vault_path();
  if (!dir) return false;
  auto conn = vault::open_database(vault::database_path(*dir));
  return conn.ok() && vault::load_recovery_blob(*conn).ok();
}

Result<std::vector<std::string>> generate_recovery_key(const app::AppState& state) {
  GRIX_TRY_ASSIGN(auto dir, app::current_vault_path(state));
  auto keys = state.copy_session_keys();
  if (!keys) return make_error("Vault not unlocked");
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(dir)));
  return vault::generate_recovery_phrase(conn, keys->vault_key(), state.env().kdf_params);
}

Status recover_vault_with_key(crypto::SecretString words, app::AppState& state, app::Desktop& desktop) {
  GRIX_TRY_ASSIGN(const std::filesystem::path dir, app::remembered_or_default_vault_dir(state));
  const vault::Env env = state.env().vault_env();
  const crypto::KdfParams& kdf = state.env().kdf_params;

  // Comes before the database is opened, since undoing or finishing a restore can move database
  // files.
  GRIX_TRY_STATUS(tidy_vault_folder(dir, report_of(state)));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(dir)));
  // Checked before parsing and key derivation, so a refused attempt costs neither.
  GRIX_TRY_STATUS(vault::check_rate_limit(conn, vault::AttemptForm::kRecovery, env.now_ms()));

  std::string_view text = words.view();
  auto phrase = crypto::RecoveryPhrase::parse(text);  // white space around and between words is ignored
  // `text` points into `words`, so it must not be used after this wipe. The parsed phrase is
  // needed further down.
  words.wipe();
  // Words that do not parse end here uncounted; only a well-formed phrase that fails to unwrap the
  // key is recorded as a failed attempt.
  if (!phrase.ok()) return make_error("Invalid recovery words");

  GRIX_TRY_ASSIGN(std::optional<Bytes> salt, vault::load_recovery_salt(conn));
  GRIX_TRY_ASSIGN(Bytes blob, vault::load_recovery_blob(conn));
  auto vault_key = vault::unwrap_vault_key(blob, *phrase, salt, kdf);
  if (!vault_key.ok()) {
    // If the attempt cannot be recorded, that error is returned in place of the unwrapping error.
    GRIX_TRY_STATUS(vault::record_failed_attempt(conn, env.now_ms()));
    return vault_key.error();
  }
  // Runs only for a blob that had no stored salt, and only now, because storing it again takes
  // both the phrase and the key it has just opened.
  if (!salt) GRIX_TRY_STATUS(vault::store_recovery_blob(conn, vault_key->span(), *phrase, kdf));
  GRIX_TRY_STATUS(vault::reset_rate_limit(conn));
  remove_unused_blobs_after_unlock(dir, report_of(state));

  crypto::KeySet keys = crypto::key_set_from_vault_key(vault_key->span());
  // Nothing below returns an error, so a failed recovery leaves the path and the held keys
  // unchanged.
  state.set_vault_path(dir);
  state.record_activity();
  state.set_session_keys(keys);
  load_and_apply_settings_after_unlock(state, desktop);
  return ok_status();
}

void register_recovery_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("has_recovery_key", [](ipc::Arguments&, app::CommandContext& ctx) {
    return ipc::Reply::boolean(has_recovery_key(ctx.state));
  });
  dispatcher.bind("generate_recovery_key", [](ipc::Arguments&, app::CommandContext& ctx) {
    auto words = generate_recovery_key(ctx.state);
    if (!words.ok()) return ipc::Reply::error(words.message());
    return ipc::Reply::json_text(json::to_text(*words));
  });
  dispatcher.bind("recover_vault_with_key", [](ipc::Arguments& args, app::CommandContext& ctx) {
    return ipc::Reply::from_status(
        recover_vault_with_key(crypto::SecretString(args.take_text("words")), ctx.state, ctx.desktop));
  });
}

}  // namespace grix::commands
