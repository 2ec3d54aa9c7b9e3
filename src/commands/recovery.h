// The recovery-phrase commands.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_context.h"
#include "app/desktop.h"
#include "crypto/secret.h"

namespace grix::commands {

// Whether the remembered vault holds recovery material; false on any failure.
bool has_recovery_key(const app::AppState& state);

// Makes a new phrase for the unlocked vault, replacing earlier material, and returns its 24 words.
Result<std::vector<std::string>> generate_recovery_key(const app::AppState& state);

// Opens the vault (remembered folder, else the default one) with the recovery phrase instead of the
// password, also after a hard lock. Fills the state as an unlock does; legacy material is rewritten
// in the salted form. A settings failure afterwards is reported, not returned.
Status recover_vault_with_key(crypto::SecretString words, app::AppState& state, app::Desktop& desktop);

void register_recovery_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
