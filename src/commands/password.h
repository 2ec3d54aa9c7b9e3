// The password change: re-keys the whole vault and issues a new recovery phrase.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_context.h"
#include "crypto/secret.h"
#include "vault/rekey.h"

namespace grix::commands {

// Verifies `current` (counted like an unlock), re-keys the vault under `replacement` (see
// vault/rekey.h for why no failure can lose data) and holds the new keys, restarting the idle
// clock. Returns the 24 words of the new recovery phrase. Works on a locked vault too, as long as
// its folder is known ("Vault not initialized" otherwise). `fault` is a test seam.
Result<std::vector<std::string>> change_password(crypto::SecretString current, crypto::SecretString replacement,
                                                 app::AppState& state, const vault::FaultHook& fault = {});

void register_password_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
