/*
 * Changes the vault's password and puts the new keys into the application state. The current
 * password must first open the vault on disk, even if the session already holds keys; the keys
 * from that go into the re-keying, and its outcome supplies both the new session keys and the
 * recovery words for the reply.
 */
#include "commands/password.h"

#include "app/command_context.h"
#include "commands/interrupted.h"
#include "util/json_writer.h"
#include "vault/unlock.h"

namespace grix::commands {

Result<std::vector<std::string>> change_password(crypto::SecretString current, crypto::SecretString replacement,
                                                 app::AppState& state, const vault::FaultHook& fault) {
  GRIX_TRY_ASSIGN(auto dir, app::current_vault_path(state));
  const vault::Report report = report_of(state);
  // Must come before the password is tried: a change cut short by a crash may have left files that
  // do not belong together.
  GRIX_TRY_STATUS(finish_interrupted_change(dir, report));
  const vault::Env env = state.env().vault_env();
  GRIX_TRY_ASSIGN(crypto::KeySet old_keys, vault::unlock_with_password(current.view(), dir, env));
  current.wipe();
  // A failure returns from here, before the state is touched, so keys already held stay as they
  // were.
  GRIX_TRY_ASSIGN(vault::RekeyOutcome outcome,
                  vault::rekey_vault(dir, old_keys, replacement.view(), env, report, fault));
  replacement.wipe();
  state.record_activity();
  state.set_session_keys(outcome.keys);
  // A member of a local is not moved implicitly on return; without std::move the words would be
  // copied.
  return std::move(outcome.words);
}

void register_password_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("change_password", [](ipc::Arguments& args, app::CommandContext& ctx) {
    crypto::SecretString current(args.take_text("currentPassword"));
    crypto::SecretString replacement(args.take_text("newPassword"));
    auto words = change_password(std::move(current), std::move(replacement), ctx.state);
    if (!words.ok()) return ipc::Reply::error(words.message());
    return ipc::Reply::json_text(json::to_text(*words));
  });
}

}  // namespace grix::commands
