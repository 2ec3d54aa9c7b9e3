/*
 * Drives the auto-lock tick by hand and checks its effect on the vault state, the event sink and
 * the tray icon. Time comes from an injected clock that the tests move, so minutes or years of
 * idling pass at once. A test sets the limit, unlocks, then moves the clock or raises a signal,
 * and tick() acts on what it finds. Raised signals wait in SessionSignals until a tick takes them.
 */
#include "app/auto_lock.h"

#include <gtest/gtest.h>

#include "support/app_fixtures.h"
#include "support/temp_dir.h"

namespace grix::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Events = std::vector<std::string>;

// The AutoLock is declared last because it is built from the state, signals, desktop and sink
// above it, and members are constructed in declaration order.
class AutoLockTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  AppState state{test_env.env()};
  SessionSignals signals;
  testing::FakeDesktop desktop;
  testing::RecordingSink events;
  AutoLock auto_lock{state, signals, desktop, events};

  void unlock() {
    state.set_vault_path("/v");
    state.set_session_keys(crypto::KeySet());
    state.record_activity();
  }
  void idle(std::chrono::nanoseconds for_how_long) { test_env.clock->advance(for_how_long); }
};

TEST_F(AutoLockTest, LocksAtTheFirstTickWhoseWholeIdleSecondsReachTheLimit) {
  state.set_auto_lock_minutes(1);
  unlock();
  // 59.9 s counts as 59 whole seconds, one short of the 60 that one minute gives.
  idle(milliseconds(59'900));
  auto_lock.tick();
  EXPECT_TRUE(state.is_unlocked());
  EXPECT_TRUE(events.events().empty());

  idle(milliseconds(100));  // exactly 60 s
  auto_lock.tick();
  EXPECT_FALSE(state.is_unlocked());
  EXPECT_EQ(events.events(), Events{"auto-lock"});

  // Locked now: no further idle lock, and the path stays.
  idle(seconds(600));
  auto_lock.tick();
  EXPECT_EQ(events.events(), Events{"auto-lock"});
  EXPECT_TRUE(state.vault_path());
}

TEST_F(AutoLockTest, ActivityRestartsTheIdleTime) {
  state.set_auto_lock_minutes(5);
  unlock();
  // 598 s pass in all, but only 299 since the second activity, under the limit of 5 * 60 = 300.
  // One more second reaches it.
  idle(seconds(299));
  state.record_activity();
  idle(seconds(299));
  auto_lock.tick();
  EXPECT_TRUE(state.is_unlocked());
  idle(seconds(1));
  auto_lock.tick();
  EXPECT_FALSE(state.is_unlocked());
}

TEST_F(AutoLockTest, ZeroMinutesNeverLocks) {
  state.set_auto_lock_minutes(0);
  unlock();
  idle(std::chrono::hours(24 * 365));
  auto_lock.tick();
  EXPECT_TRUE(state.is_unlocked());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(AutoLockTest, LargestMinutesDoNotOverflow) {
  // The limit is 4,294,967,295 * 60 = 257,698,037,700 s, too large for 32 bits, and too large for
  // signed 64 bits if counted in nanoseconds. The 100 years of idling are 3,153,600,000 s, far
  // below it.
  state.set_auto_lock_minutes(UINT32_MAX);
  unlock();
  idle(std::chrono::hours(24 * 365 * 100));
  auto_lock.tick();
  EXPECT_TRUE(state.is_unlocked());
}

TEST_F(AutoLockTest, AClockReadingBeforeTheLastActivityCountsAsNoIdleTime) {
  state.set_auto_lock_minutes(1);
  unlock();
  idle(-std::chrono::hours(1));  // the monotonic reading is earlier than the stored activity
  auto_lock.tick();
  EXPECT_TRUE(state.is_unlocked());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(AutoLockTest, SessionLockSendsOneEventPerTickAndLeavesTheKeys) {
  unlock();
  // Two raises before a tick give one event, so the signal works as a flag and not as a counter.
  // The second tick finds it already taken.
  signals.raise_session_locked();
  signals.raise_session_locked();
  auto_lock.tick();
  EXPECT_EQ(events.events(), Events{"session-locked"});
  EXPECT_TRUE(state.is_unlocked());
  auto_lock.tick();
  EXPECT_EQ(events.events(), Events{"session-locked"});

  // While locked it still goes out (the page ignores it).
  state.clear_session_keys();
  signals.raise_session_locked();
  auto_lock.tick();
  EXPECT_EQ(events.events(), (Events{"session-locked", "session-locked"}));
}

TEST_F(AutoLockTest, SessionLockIsReportedBeforeAnIdleLockOfTheSameTick) {
  state.set_auto_lock_minutes(1);
  unlock();
  idle(seconds(60));
  signals.raise_session_locked();
  auto_lock.tick();
  EXPECT_EQ(events.events(), (Events{"session-locked", "auto-lock"}));
}

TEST_F(AutoLockTest, TrayHostAppearingRecreatesAMissingIconOnlyWhenTheTrayIsOn) {
  desktop.tray = true;
  signals.raise_tray_host_appeared();
  auto_lock.tick();
  EXPECT_EQ(desktop.tray_creations, 0);  // still there: nothing rebuilt

  desktop.tray = false;
  signals.raise_tray_host_appeared();
  auto_lock.tick();
  EXPECT_EQ(desktop.tray_creations, 1);
  EXPECT_TRUE(desktop.tray);

  desktop.tray = false;
  state.set_tray_enabled(false);
  signals.raise_tray_host_appeared();
  auto_lock.tick();
  EXPECT_EQ(desktop.tray_creations, 1);
  EXPECT_FALSE(signals.take_tray_host_appeared());  // consumed all the same

  state.set_tray_enabled(true);
  // A failed rebuild goes to the environment's reports and sends the page no event.
  desktop.tray_creation_error = "no notification area";
  signals.raise_tray_host_appeared();
  auto_lock.tick();
  EXPECT_EQ(*test_env.reports, std::vector<std::string>{"Failed to recreate tray icon: no notification area"});
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace grix::app
