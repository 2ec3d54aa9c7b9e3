// The vault session commands: create, unlock, lock, and what the start screen asks.
#pragma once

#include "app/app_state.h"
#include "app/command_context.h"
#include "app/desktop.h"
#include "crypto/secret.h"
#include "vault/limiter.h"

namespace grix::commands {

// Creates a vault in the default folder and remembers that folder; stores no keys.
Status create_vault(crypto::SecretString password, app::AppState& state);

// Verifies the password against the remembered folder (else the default one), then holds the
// keys. The idle clock restarts before the keys are stored. The vault's settings are then loaded
// and applied; a failure there is reported on standard error and does not fail the unlock, which
// has already happened (the page would otherwise stay locked over an unlocked backend).
Status unlock_vault(crypto::SecretString password, app::AppState& state, app::Desktop& desktop);

void lock_vault(app::AppState& state);
bool is_unlocked(const app::AppState& state);
// Whether the default folder holds "grix.db". Never fails: without a home folder there is no
// default folder, so no vault (creating one then fails with "could not determine home directory").
bool vault_exists(const app::AppState& state);
void record_activity(app::AppState& state);
Result<vault::RateLimitStatus> rate_limit_status(const app::AppState& state);

// Loads and applies the vault's settings after the keys were stored; failures go to the report.
void load_and_apply_settings_after_unlock(app::AppState& state, app::Desktop& desktop);

void register_auth_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
