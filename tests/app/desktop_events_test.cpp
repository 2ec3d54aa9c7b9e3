// The tray menu, the global shortcut, a close request and a second start, against a window and a
// desktop that record what they are asked.
#include "app/desktop_events.h"

#include <gtest/gtest.h>

#include "platform/capture_protection.h"
#include "support/app_fixtures.h"
#include "support/temp_dir.h"

namespace grix::app {
namespace {

using Events = std::vector<std::string>;

// Stands in for the main window. With exists set to false it acts as if there were none:
// show_and_focus() returns false without counting a show, and hide() changes nothing.
class FakeWindow final : public MainWindowControl {
 public:
  bool exists = true;
  bool visible = true;
  int shows = 0;
  bool show_and_focus() override {
    if (!exists) return false;
    ++shows;
    visible = true;
    return true;
  }
  void hide() override {
    if (exists) visible = false;
  }
};

class DesktopEventsTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  AppState state{test_env.env()};
  testing::FakeDesktop desktop;
  testing::RecordingSink events;
  FakeWindow window;

  // The state counts as unlocked while it holds session keys. Tests lock it again with
  // clear_session_keys(), which leaves the vault path set.
  void unlock() {
    state.set_vault_path("/v");
    state.set_session_keys(crypto::KeySet());
  }
};

TEST_F(DesktopEventsTest, TrayShowBringsTheWindowBackAndReappliesCaptureProtection) {
  window.visible = false;
  state.set_capture_protection(true);
  EXPECT_EQ(on_tray_menu_item("show", state, desktop, window, events), TrayOutcome::Continue);
  EXPECT_TRUE(window.visible);
  // The single call with true shows that the stored setting was passed on to the desktop when the
  // window came back.
  EXPECT_EQ(desktop.capture_calls, std::vector<bool>{true});
  // Switching it on fails on this desktop: reported, nothing else happens.
  ASSERT_EQ(test_env.reports->size(), 1u);
  EXPECT_EQ(test_env.reports->front(),
            std::string("Failed to reapply capture protection: ") + platform::kCaptureProtectionUnavailable);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DesktopEventsTest, TrayLockOnlyAsksThePage) {
  unlock();
  EXPECT_EQ(on_tray_menu_item("lock", state, desktop, window, events), TrayOutcome::Continue);
  EXPECT_EQ(events.events(), Events{"tray-lock-requested"});
  EXPECT_TRUE(state.is_unlocked());  // the page locks in answer

  // Also while locked: the page ignores it then.
  state.clear_session_keys();
  on_tray_menu_item("lock", state, desktop, window, events);
  EXPECT_EQ(events.events(), (Events{"tray-lock-requested", "tray-lock-requested"}));
}

// The keys must be gone by the time ExitApplication is returned, since the caller may end the
// process on that answer.
TEST_F(DesktopEventsTest, TrayQuitWipesTheKeysBeforeTheExit) {
  unlock();
  EXPECT_EQ(on_tray_menu_item("quit", state, desktop, window, events), TrayOutcome::ExitApplication);
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DesktopEventsTest, UnknownOrDifferentlyWrittenItemsDoNothing) {
  unlock();
  window.visible = false;
  // Item ids are compared exactly: a capital letter, a trailing space or a newline makes an id
  // unknown. An unknown id gives Continue and leaves window, keys and events alone.
  for (const char* id : {"", "Show", "QUIT", "quit ", "lock\n"}) {
    EXPECT_EQ(on_tray_menu_item(id, state, desktop, window, events), TrayOutcome::Continue) << id;
  }
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(state.is_unlocked());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(DesktopEventsTest, ShortcutRaisesTheWindowAndAsksForQuickCaptureOnlyWhenItMayRun) {
  struct Case {
    bool quick_capture;
    bool unlocked;
    bool event;
  };
  // The window rises in all four cases, but the event needs both the setting and an unlocked
  // vault. State, window and sink are shared by the rounds, so each round first sets them afresh.
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
    events.clear();
    window.visible = false;
    state.set_quick_capture_enabled(c.quick_capture);
    if (c.unlocked) {
      unlock();
    } else {
      state.clear_session_keys();
    }
    on_global_shortcut_pressed(state, desktop, window, events);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(events.events(), c.event ? Events{"global-hotkey-triggered"} : Events{});
  }
}

TEST_F(DesktopEventsTest, ShortcutWithoutAWindowStillAsksForQuickCapture) {
  window.exists = false;
  // Two separate lookups have to fail here: the window control's own, and the desktop's, which the
  // capture protection step uses. Neither failure may stop the quick-capture event, which is on
  // because the setting was left at its default.
  desktop.has_window = false;
  unlock();
  on_global_shortcut_pressed(state, desktop, window, events);
  EXPECT_EQ(window.shows, 0);
  EXPECT_TRUE(desktop.capture_calls.empty());  // the reapply step stops at its own lookup
  EXPECT_EQ(events.events(), Events{"global-hotkey-triggered"});
}

TEST_F(DesktopEventsTest, CloseWithTheTrayOnHidesAndKeepsTheVaultOpen) {
  unlock();
  // The tray is on by default, as nothing here changes it. Hiding the window must not touch the
  // keys, or bringing it back would show a locked vault.
  EXPECT_EQ(on_close_requested(state, window), CloseOutcome::KeepRunning);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(state.is_unlocked());
  // A second start (or Show) brings it back, still unlocked.
  show_main_window(state, desktop, window);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(state.is_unlocked());
}

TEST_F(DesktopEventsTest, CloseWithTheTrayOffWipesTheKeysAndLetsTheWindowClose) {
  unlock();
  state.set_tray_enabled(false);
  // Without a tray there is no icon to bring a hidden window back, so the close goes through. The
  // keys are wiped before CloseWindow is returned.
  EXPECT_EQ(on_close_requested(state, window), CloseOutcome::CloseWindow);
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_TRUE(window.visible);  // not hidden: it closes
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace grix::app
