/*
 * Moves settings between the page, the settings file and the running application. Saving decodes
 * the page's record, writes the file and then applies the values to the state and the desktop;
 * loading only reads the file. Both work on the vault path held in the state, whereas start-up
 * takes the default folder from the environment.
 */
#include "commands/settings.h"

#include "app/command_context.h"
#include "app/desktop_actions.h"
#include "platform/auto_start.h"
#include "util/json_scan.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

// Built afresh on each call from the configuration folder, so no autostart flag is cached here:
// is_auto_start_enabled asks the platform object, not the saved settings.
platform::AutoStart auto_start_of(const app::AppState& state) {
  return platform::AutoStart(state.env().user_dirs.config_home);
}

// The settings record the page sent as the argument `key`, read by the settings reader's rules; a
// value it refuses refuses the call, as any argument of the wrong kind does.
Result<AppSettings> settings_argument(ipc::Arguments& args, std::string_view key) {
  const std::string text = args.take_record_json(key);
  auto settings = settings::decode_app_settings(json::root(text));
  // rejection() ties the reader's message to the argument's name, so the caller learns which
  // argument was refused.
  if (!settings.ok()) return make_error(args.rejection(key, settings.message()));
  return settings;
}

}  // namespace

platform::DataProtection settings_protection(const app::AppState& state) {
  return platform::DataProtection(state.env().user_dirs.data_home);
}

Result<AppSettings> load_app_settings(const app::AppState& state) {
  GRIX_TRY_ASSIGN(std::filesystem::path dir, app::current_vault_path(state));
  return settings::read_settings_file(dir, settings_protection(state));
}

Status store_app_settings(const app::AppState& state, const AppSettings& settings) {
  GRIX_TRY_ASSIGN(std::filesystem::path dir, app::current_vault_path(state));
  return settings::write_settings_file(dir, settings, settings_protection(state));
}

Status apply_settings(const AppSettings& settings, app::AppState& state, app::Desktop& desktop) {
  state.set_quick_capture_enabled(settings.quick_capture_enabled);
  state.set_tray_enabled(settings.tray_enabled);
  state.set_auto_lock_minutes(settings.auto_lock_minutes);
  state.set_capture_protection(settings.screen_capture_protection);

  GRIX_TRY_STATUS(auto_start_of(state).set_enabled(settings.auto_start));

  auto applied = desktop.set_main_window_capture_protection(settings.screen_capture_protection);
  // Two levels: an empty optional means there was no main window to protect, which is no failure,
  // and a present one carries the outcome of the attempt.
  if (applied && !applied->ok()) state.env().report("Failed to set capture protection: " + applied->message());

  if (settings.tray_enabled) {
    // Settings are applied on every save, so the check keeps an icon that already exists from
    // being created again.
    if (!desktop.has_tray_icon()) (void)desktop.create_tray_icon();
  } else {
    desktop.remove_tray_icon();
  }
  return ok_status();
}

void apply_startup_settings(app::AppState& state, app::Desktop& desktop) {
  // The folder comes from the environment, not from the held vault path, and reading the settings
  // takes no vault key, so this works before any unlock.
  auto dir = state.env().vault_dir();
  if (!dir.ok()) return;
  auto settings = settings::read_settings_file(*dir, settings_protection(state));
  if (!settings.ok()) return;
  state.set_capture_protection(settings->screen_capture_protection);
  state.set_auto_lock_minutes(settings->auto_lock_minutes);
  state.set_quick_capture_enabled(settings->quick_capture_enabled);
  app::reapply_capture_protection(state, desktop);
}

Result<AppSettings> load_settings(const app::AppState& state) { return load_app_settings(state); }

Status save_settings(const AppSettings& settings, app::AppState& state, app::Desktop& desktop) {
  // The file is written first, so a failed write leaves the running application as it was. The
  // reverse does not hold: when applying fails, for example at the autostart entry, the error is
  // returned although the file already has the new settings.
  GRIX_TRY_STATUS(store_app_settings(state, settings));
  return apply_settings(settings, state, desktop);
}

bool is_auto_start_enabled(const app::AppState& state) { return auto_start_of(state).is_enabled(); }

void register_settings_commands(app::CommandDispatcher& dispatcher) {
  dispatcher.bind("load_settings", [](ipc::Arguments&, app::CommandContext& ctx) {
    auto settings = load_settings(ctx.state);
    if (!settings.ok()) return ipc::Reply::error(settings.message());
    return ipc::Reply::json_text(serialize_app_settings(*settings));
  });
  dispatcher.bind("save_settings", [](ipc::Arguments& args, app::CommandContext& ctx) {
    auto settings = settings_argument(args, "settings");
    // A refused record ends the call here, before the file or the state is touched.
    if (!settings.ok()) return ipc::Reply::error(settings.message());
    return ipc::Reply::from_status(save_settings(*settings, ctx.state, ctx.desktop));
  });
  dispatcher.bind("is_auto_start_enabled", [](ipc::Arguments&, app::CommandContext& ctx) {
    return ipc::Reply::boolean(is_auto_start_enabled(ctx.state));
  });
}

}  // namespace grix::commands
