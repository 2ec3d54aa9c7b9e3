/*
 * Keeps the desktop as plain values under one mutex, and events in a list under another. That list
 * only grows, so a reader's cursor stays a valid position in it even after a clear.
 */
#include "host/testhost/emulated_desktop.h"

#include "platform/capture_protection.h"

namespace grix::host {

std::optional<Status> EmulatedDesktop::set_main_window_capture_protection(bool enabled) {
  {
    // The lock covers just the check; the platform call runs without it.
    std::lock_guard lock(mutex_);
    if (!window_.exists) return std::nullopt;
  }
  return platform::set_capture_protection(nullptr, enabled);
}

bool EmulatedDesktop::has_tray_icon() {
  std::lock_guard lock(mutex_);
  return tray_;
}

Status EmulatedDesktop::create_tray_icon() {
  std::lock_guard lock(mutex_);
  tray_ = true;
  return ok_status();
}

void EmulatedDesktop::remove_tray_icon() {
  std::lock_guard lock(mutex_);
  tray_ = false;
}

EmulatedDesktop::Window EmulatedDesktop::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

void EmulatedDesktop::update_window(const std::function<void(Window&)>& change) {
  std::lock_guard lock(mutex_);
  // Runs under the lock, so a toggle is atomic; `change` must not call back into this object, as
  // the mutex is not recursive.
  change(window_);
}

void EmulatedDesktop::queue_dialog_answers(const std::vector<nlohmann::json>& answers) {
  std::lock_guard lock(mutex_);
  dialog_answers_.insert(dialog_answers_.end(), answers.begin(), answers.end());
}

nlohmann::json EmulatedDesktop::next_dialog_answer() {
  std::lock_guard lock(mutex_);
  if (dialog_answers_.empty()) return nullptr;
  nlohmann::json answer = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return answer;
}

void EventLog::emit(std::string_view event) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
  }
  cv_.notify_all();
}

std::vector<std::string> EventLog::all() const {
  std::lock_guard lock(mutex_);
  return std::vector<std::string>(events_.begin() + static_cast<std::ptrdiff_t>(cleared_), events_.end());
}

void EventLog::clear() {
  std::lock_guard lock(mutex_);
  // With 5 events, all() is now empty, yet wait_after from cursor 3 still returns the last two.
  cleared_ = events_.size();
}

std::vector<std::string> EventLog::wait_after(std::size_t& cursor, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns at once if events already lie past the cursor; a timeout gives an empty list.
  cv_.wait_for(lock, timeout, [&] { return events_.size() > cursor; });
  // The clamp keeps the range valid: cursor 7 with 5 events yields nothing, and the cursor then
  // drops to 5.
  std::vector<std::string> out(events_.begin() + static_cast<std::ptrdiff_t>(std::min(cursor, events_.size())),
                               events_.end());
  cursor = events_.size();
  return out;
}

}  // namespace grix::host
