// Destroying the vault once the user has proved the master password.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "app/command_context.h"
#include "app/desktop.h"
#include "crypto/secret.h"
#include "util/result.h"

namespace grix::commands {

inline constexpr std::string_view kIncorrectPasswordText = "Incorrect password";

// `delete_vault`: verifies `password` by the full unlock check (a wrong one is counted as a failed
// attempt; the limiter's waits and hard lock apply) and fails with "Incorrect password" when it
// does not pass, whatever the reason. Then destroys the vault folder, forgets the vault path and
// wipes the held keys, and switches capture protection of the window off (a failure there is
// ignored). The password is wiped on every exit. Errors: "Vault not initialized", "Incorrect
// password", or vault::destroy_vault_folder's text (the vault path and keys then stay).
Status delete_vault(crypto::SecretString password, app::AppState& state, app::Desktop& desktop);

// Binds delete_vault.
void register_vault_deletion_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
