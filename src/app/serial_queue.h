// The command thread: one worker that runs tasks one at a time, in the order they were posted.
// Delayed tasks join the same line when their time comes, so a periodic task never overlaps a command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace grix::app {

class SerialQueue {
 public:
  using Task = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  // Starts the worker thread.
  SerialQueue();
  // Stops as `stop` does.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Runs `task` after every task posted before it. Thread-safe. After stop() the task is dropped.
  void post(Task task);

  // Runs `task` once `delay` has passed (measured on the steady clock), after the tasks posted by
  // then. Thread-safe. Delayed tasks still waiting at stop() are dropped.
  void post_after(Duration delay, Task task);

  // Runs the tasks already posted, drops the delayed ones and ends the worker. Idempotent; must not
  // be called from a task.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> ready_;
  std::multimap<std::chrono::steady_clock::time_point, Task> delayed_;  // equal times keep post order
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace grix::app
