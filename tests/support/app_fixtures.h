// Test doubles for the application layer: a clock moved by hand, an event sink and a desktop that
// record what they were asked, and an Env whose folders live in a temporary directory.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/env.h"
#include "app/events.h"
#include "support/temp_dir.h"

namespace grix::testing {

class ManualClock final : public Clock {
 public:
  MonoTime monotonic_now() const override {
    std::lock_guard lock(mutex_);
    return mono_;
  }
  WallTime wall_now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    mono_ += by;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }
  void set_wall(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }

 private:
  mutable std::mutex mutex_;
  MonoTime mono_ = MonoTime(std::chrono::hours(1000));
  WallTime wall_ = WallTime(std::chrono::seconds(1'700'000'000));
};

class RecordingSink final : public app::EventSink {
 public:
  void emit(std::string_view event) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// A desktop with or without a main window, and a tray whose creation can be made to fail.
class FakeDesktop final : public app::Desktop {
 public:
  bool has_window = true;
  bool tray = true;
  std::optional<std::string> tray_creation_error;
  int tray_creations = 0;
  std::vector<bool> capture_calls;

  std::optional<Status> set_main_window_capture_protection(bool enabled) override;
  bool has_tray_icon() override { return tray; }
  Status create_tray_icon() override {
    ++tray_creations;
    if (tray_creation_error) return make_error(*tray_creation_error);
    tray = true;
    return ok_status();
  }
  void remove_tray_icon() override { tray = false; }
};

// An Env for tests: a manual clock, cheap key derivation, `root` as the home folder (so the default
// vault folder is root/Documents/Grix), per-user folders under `root`, and the report lines
// collected in `reports`.
struct TestEnv {
  explicit TestEnv(const std::filesystem::path& root);
  app::Env env() const;

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::optional<std::filesystem::path> home;
  std::filesystem::path data_home;
  std::filesystem::path config_home;
  std::shared_ptr<std::vector<std::string>> reports = std::make_shared<std::vector<std::string>>();
};

}  // namespace grix::testing
