// The desktop of the test host: a window "main" and a tray icon that exist only as state, dialogs
// that answer from a queue the test fills, and events recorded for the test and streamed to pages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop.h"
#include "app/events.h"

namespace grix::host {

class EmulatedDesktop final : public app::Desktop {
 public:
  std::optional<Status> set_main_window_capture_protection(bool enabled) override;
  bool has_tray_icon() override;
  Status create_tray_icon() override;
  void remove_tray_icon() override;

  struct Window {
    bool exists = true;
    bool visible = true;
    bool maximized = false;
    bool minimized = false;
  };
  Window window() const;
  void update_window(const std::function<void(Window&)>& change);

  // Dialog answers, in order: a path text, a list of paths, or null (the user cancelled).
  void queue_dialog_answers(const std::vector<nlohmann::json>& answers);
  // The next answer; null when the queue is empty.
  nlohmann::json next_dialog_answer();

 private:
  mutable std::mutex mutex_;
  Window window_;
  bool tray_ = true;
  std::deque<nlohmann::json> dialog_answers_;
};

// Records every event and lets readers wait for new ones (the event stream of the pages).
class EventLog final : public app::EventSink {
 public:
  void emit(std::string_view event) override;
  std::vector<std::string> all() const;
  void clear();
  // Waits up to `timeout` for events past `cursor`; returns them and moves the cursor.
  std::vector<std::string> wait_after(std::size_t& cursor, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::size_t cleared_ = 0;  // events before this index were cleared from `all()` only
};

}  // namespace grix::host
