// The GTK main loop as other threads reach it. The window, the web view, the tray and the dialogs
// belong to the main thread; the command thread and the session monitor hand work to it here.
//
// At shut-down the host closes the bridge before it stops the command thread: from then on no posted
// task runs, and a thread waiting in `call` gets its fallback at once instead of waiting for a loop
// that no longer turns (the command thread would otherwise never end).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace grix::host {

class MainLoopBridge {
 public:
  // Made on the main thread, which it takes as the loop's thread.
  MainLoopBridge();
  MainLoopBridge(const MainLoopBridge&) = delete;
  MainLoopBridge& operator=(const MainLoopBridge&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Runs `task` on the main loop after what is queued there, also when called from the main thread
  // itself (never inline). Thread-safe. Dropped once the bridge is closed.
  void post(std::function<void()> task);

  // Runs `fn` on the main thread and returns its value: directly on the main thread, else through
  // the loop, waiting for it. Returns `fallback` once the bridge is closed, also to a caller already
  // waiting.
  template <class T>
  T call(std::function<T()> fn, T fallback) {
    if (on_main_thread()) return is_closed() ? fallback : fn();
    auto slot = std::make_shared<std::optional<T>>();
    post([shared = shared_, slot, fn = std::move(fn)] {
      T value = fn();
      std::lock_guard lock(shared->mutex);
      *slot = std::move(value);
      shared->cv.notify_all();
    });
    std::unique_lock lock(shared_->mutex);
    shared_->cv.wait(lock, [&] { return slot->has_value() || shared_->closed; });
    return slot->has_value() ? std::move(**slot) : fallback;
  }

  // From the main thread: no posted task runs any more and every waiting `call` returns its fallback.
  void close();
  bool is_closed() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
  };
  std::shared_ptr<Shared> shared_;
  std::thread::id main_thread_;
};

}  // namespace grix::host
