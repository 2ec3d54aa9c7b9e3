/*
 * Sends load_settings and save_settings through a dispatcher as JSON and checks what they leave
 * behind: the settings file, the switches in the application state, the fake desktop's window and
 * tray, and the auto-start entry. A save decodes its argument first, then looks for the vault
 * path, writes the file and only then applies the values. Some failures while applying are
 * returned to the caller and others only go to the report list. Two tests call the startup path
 * directly, which looks in the default vault and applies fewer values than a save.
 */
#include "app/command_context.h"
#include "commands/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/auto_start.h"
#include "platform/capture_protection.h"
#include "support/app_fixtures.h"
#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::commands {
namespace {

class SettingsCommandsTest : public ::testing::Test {
 protected:
  // The initialisers run in this order and build on each other: test_env needs temp, state needs
  // test_env, and ctx refers to state and desktop.
  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  app::AppState state{test_env.env()};
  testing::FakeDesktop desktop;
  app::CommandContext ctx{state, desktop};
  app::CommandDispatcher dispatcher;
  // Not the default place, so the commands know this folder only after set_vault_path.
  fs::path vault = temp.path() / "vault";

  void SetUp() override {
    register_settings_commands(dispatcher);
    fs::create_directories(vault);
  }

  ipc::Reply call(std::string name, std::string body) {
    return dispatcher.dispatch({std::move(name), ipc::Payload::json(std::move(body))}, ctx);
  }
};

TEST_F(SettingsCommandsTest, NeedAVaultPathButNotAnUnlockedVault) {
  ipc::Reply load = call("load_settings", "{}");
  EXPECT_TRUE(load.is_error());
  EXPECT_EQ(load.text(), "Vault not initialized");
  // An empty settings object is a valid argument, so this error comes from the missing path and
  // not from decoding.
  ipc::Reply save = call("save_settings", R"({"settings":{}})");
  EXPECT_EQ(save.text(), "Vault not initialized");
  EXPECT_FALSE(fs::exists(vault / "settings.dat"));

  state.set_vault_path(vault);  // known path, vault locked
  ASSERT_FALSE(state.is_unlocked());
  // Fields left out of the request take their defaults, so a full record is stored; 0 and title
  // are sent, while 340 and 240 below are filled in.
  ipc::Reply saved = call("save_settings", R"({"settings":{"auto_lock_minutes":0,"note_sort_by":"title"}})");
  ASSERT_FALSE(saved.is_error()) << saved.text();
  EXPECT_EQ(saved.text(), "null");
  EXPECT_TRUE(fs::exists(vault / "settings.dat"));
  ipc::Reply loaded = call("load_settings", "{}");
  ASSERT_FALSE(loaded.is_error()) << loaded.text();
  EXPECT_EQ(loaded.text(),
            R"({"auto_lock_minutes":0,"screen_capture_protection":false,"auto_start":false,"quick_capture_enabled":true,)"
            R"("tray_enabled":true,"note_sort_by":"title","note_sort_dir":"desc","last_backup_at":null,)"
            R"("notes_panel_width":340,"files_panel_width":240,"sidebar_collapsed":false,)"
            R"("editor_toolbar_mode":"contextual","outline_visible":true})");
}

TEST_F(SettingsCommandsTest, SaveAppliesEverySwitch) {
  state.set_vault_path(vault);
  ipc::Reply saved = call("save_settings",
                          R"({"settings":{"auto_lock_minutes":7,"quick_capture_enabled":false,"tray_enabled":false,"auto_start":true}})");
  ASSERT_FALSE(saved.is_error()) << saved.text();
  EXPECT_EQ(state.auto_lock_minutes(), 7u);
  EXPECT_FALSE(state.quick_capture_enabled());
  EXPECT_FALSE(state.tray_enabled());
  EXPECT_FALSE(state.capture_protection());
  EXPECT_FALSE(desktop.tray);  // tray off: icon removed
  EXPECT_EQ(desktop.capture_calls, (std::vector<bool>{false}));
  EXPECT_TRUE(platform::AutoStart(test_env.config_home).is_enabled());
  EXPECT_EQ(call("is_auto_start_enabled", "{}").text(), "true");
  EXPECT_TRUE(test_env.reports->empty());

  // Tray back on: the icon is created again; auto-start off: the entry goes.
  ASSERT_FALSE(call("save_settings", R"({"settings":{"tray_enabled":true}})").is_error());
  EXPECT_TRUE(desktop.tray);
  EXPECT_EQ(desktop.tray_creations, 1);
  // The second request does not mention auto_start. A save replaces the whole record rather than
  // merging into the stored one, so the field falls back to false and the entry is removed.
  EXPECT_EQ(call("is_auto_start_enabled", "{}").text(), "false");
}

TEST_F(SettingsCommandsTest, CaptureProtectionThatCannotBeAppliedIsReportedNotReturned) {
  state.set_vault_path(vault);
  ipc::Reply saved = call("save_settings", R"({"settings":{"screen_capture_protection":true}})");
  ASSERT_FALSE(saved.is_error()) << saved.text();
  // The state keeps the wish even though the platform could not carry it out; the save succeeds
  // and the failure shows only as one report.
  EXPECT_TRUE(state.capture_protection());
  EXPECT_EQ(*test_env.reports,
            std::vector<std::string>{std::string("Failed to set capture protection: ") + platform::kCaptureProtectionUnavailable});

  // Without a window the step is skipped silently.
  desktop.has_window = false;
  test_env.reports->clear();
  ASSERT_FALSE(call("save_settings", R"({"settings":{"screen_capture_protection":true}})").is_error());
  EXPECT_TRUE(test_env.reports->empty());
}

TEST_F(SettingsCommandsTest, AutoStartFailureStopsApplyingAfterTheSwitches) {
  state.set_vault_path(vault);
  // A plain file takes the place of the configuration folder, so writing the auto-start entry
  // fails with ENOTDIR, which is 20 on Linux.
  ASSERT_TRUE(write_file_atomic(test_env.config_home, as_bytes("not a folder")).ok());
  desktop.tray = true;
  ipc::Reply saved = call("save_settings", R"({"settings":{"auto_start":true,"tray_enabled":false,"auto_lock_minutes":3}})");
  ASSERT_TRUE(saved.is_error());
  EXPECT_EQ(saved.text(), "Not a directory (os error 20)");
  // Stored, and the first four values taken over; the window and the tray were left as they were.
  EXPECT_TRUE(fs::exists(vault / "settings.dat"));
  EXPECT_EQ(state.auto_lock_minutes(), 3u);
  EXPECT_FALSE(state.tray_enabled());
  EXPECT_TRUE(desktop.tray);
  EXPECT_TRUE(desktop.capture_calls.empty());
}

TEST_F(SettingsCommandsTest, BadSettingsArgumentIsRejectedBeforeAnythingIsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"settings":{"auto_lock_minutes":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"settings":null})", "invalid type: null, expected struct AppSettings"},
      {R"({"settings":5})", "invalid type: integer `5`, expected struct AppSettings"},
      {R"({"settings":{"tray_enabled":true,"tray_enabled":false}})", "duplicate field `tray_enabled`"},
  };
  for (const auto& [body, detail] : cases) {
    // Refused as an argument: before the body looks for a vault, and with nothing written.
    state.clear_vault_path();
    // No vault path is set here, yet the answer is not "Vault not initialized", which shows that
    // the argument is decoded first.
    EXPECT_EQ(call("save_settings", body).text(), "invalid args `settings` for command `save_settings`: " + detail) << body;
    state.set_vault_path(vault);
    ipc::Reply saved = call("save_settings", body);
    EXPECT_TRUE(saved.is_error());
    EXPECT_EQ(saved.text(), "invalid args `settings` for command `save_settings`: " + detail) << body;
    EXPECT_FALSE(fs::exists(vault / "settings.dat"));
    // 0 is the value of a state that never had settings applied; had the defaults been applied, it
    // would be 10.
    EXPECT_EQ(state.auto_lock_minutes(), 0u);
  }
}

TEST_F(SettingsCommandsTest, StartupTakesThreeSwitchesFromTheDefaultVault) {
  const fs::path default_vault = temp.path() / "Documents" / "Grix";
  fs::create_directories(default_vault);
  AppSettings stored;
  stored.auto_lock_minutes = 15;
  stored.quick_capture_enabled = false;
  stored.screen_capture_protection = true;
  stored.tray_enabled = false;
  stored.auto_start = true;
  // Written with the protection that belongs to this state, so the startup code can read it back.
  ASSERT_TRUE(settings::write_settings_file(default_vault, stored, settings_protection(state)).ok());
  desktop.tray = true;

  apply_startup_settings(state, desktop);
  EXPECT_EQ(state.auto_lock_minutes(), 15u);
  EXPECT_FALSE(state.quick_capture_enabled());
  EXPECT_TRUE(state.capture_protection());
  EXPECT_TRUE(state.tray_enabled());  // not applied at start
  EXPECT_TRUE(desktop.tray);
  // The stored auto_start is true, yet startup leaves the entry alone.
  EXPECT_FALSE(platform::AutoStart(test_env.config_home).is_enabled());
  EXPECT_EQ(*test_env.reports, std::vector<std::string>{std::string("Failed to reapply capture protection: ") +
                                                        platform::kCaptureProtectionUnavailable});
}

TEST_F(SettingsCommandsTest, StartupIgnoresAnUnreadableFile) {
  const fs::path default_vault = temp.path() / "Documents" / "Grix";
  fs::create_directories(default_vault);
  ASSERT_TRUE(write_file_atomic(default_vault / "settings.json", as_bytes("{broken")).ok());
  apply_startup_settings(state, desktop);
  // The broken file changes nothing: 0 instead of the default 10 shows that no default record is
  // applied in its place.
  EXPECT_EQ(state.auto_lock_minutes(), 0u);
  EXPECT_TRUE(state.quick_capture_enabled());
  EXPECT_FALSE(state.capture_protection());
  EXPECT_TRUE(desktop.capture_calls.empty());
}

}  // namespace
}  // namespace grix::commands
