// Applying settings to the running application, and the settings commands.
#pragma once

#include "app/app_state.h"
#include "app/command_context.h"
#include "app/desktop.h"
#include "platform/data_protection.h"
#include "settings/settings_file.h"

namespace grix::commands {

using settings::AppSettings;
using settings::parse_app_settings;
using settings::serialize_app_settings;

// The per-user protection of the settings file, from the state's environment.
platform::DataProtection settings_protection(const app::AppState& state);

// settings::read_settings_file of the held vault path ("Vault not initialized" without one).
Result<AppSettings> load_app_settings(const app::AppState& state);

// settings::write_settings_file to the held vault path ("Vault not initialized" without one). Does
// not apply the settings to the running application.
Status store_app_settings(const app::AppState& state, const AppSettings& settings);

// Pushes `settings` into the state and the desktop, in this order:
// 1-4. quick capture, tray, auto-lock minutes and capture protection into the state;
// 5. the autostart entry is written or removed (every time); a failure returns its text at once,
//    steps 6 and 7 do not run, while 1-4 have taken effect;
// 6. capture protection is applied to the window "main" when there is one; a failure is reported
//    as "Failed to set capture protection: " + text and not returned;
// 7. tray on: the tray icon is created when missing (a failure is dropped); tray off: it is removed.
// Neither writes the settings file nor touches the keys, the vault path or the activity time.
Status apply_settings(const AppSettings& settings, app::AppState& state, app::Desktop& desktop);

// Start-up: reads the settings of the default vault folder and, only when that succeeds, copies
// capture protection, auto-lock minutes and quick capture into the state and reapplies capture
// protection. The tray and the autostart entry are left alone; a failed read changes nothing.
void apply_startup_settings(app::AppState& state, app::Desktop& desktop);

// Command bodies.
Result<AppSettings> load_settings(const app::AppState& state);
Status save_settings(const AppSettings& settings, app::AppState& state, app::Desktop& desktop);
bool is_auto_start_enabled(const app::AppState& state);

// Binds load_settings, save_settings and is_auto_start_enabled.
void register_settings_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
