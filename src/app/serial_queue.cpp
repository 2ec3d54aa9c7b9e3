#include "app/serial_queue.h"

#include <cstdio>
#include <exception>

namespace grix::app {

SerialQueue::SerialQueue() : worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ready_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void SerialQueue::post_after(Duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  cv_.notify_one();
}

void SerialQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void SerialQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Delayed tasks whose time has come go to the back of the line.
    const auto now = std::chrono::steady_clock::now();
    while (!stopping_ && !delayed_.empty() && delayed_.begin()->first <= now) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        // A task must not take the command thread down with it; the dispatcher already turns
        // command failures into answers, so this is a last resort.
        std::fprintf(stderr, "command thread: task failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "command thread: task failed\n");
      }
      task = nullptr;  // release what the task captured before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_) {
      delayed_.clear();
      return;
    }
    if (delayed_.empty()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, delayed_.begin()->first);
    }
  }
}

}  // namespace grix::app
