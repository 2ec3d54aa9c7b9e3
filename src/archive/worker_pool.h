// A fixed set of threads running submitted jobs in submission order. Each job learns the index of
// the thread running it, so callers can keep per-thread state (a compressor) without globals.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/result.h"

namespace grix::archive {

class WorkerPool {
 public:
  using Job = std::function<void(unsigned worker)>;

  // Starts `threads` threads (at least one).
  explicit WorkerPool(unsigned threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs every job already submitted, then joins the threads.
  ~WorkerPool();

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // Queues `job`. Jobs must not throw.
  void submit(Job job);

  // The number of threads to use when the caller asks for `requested` (0 means one per core).
  static unsigned resolve_thread_count(unsigned requested);

 private:
  void run(unsigned worker);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs `job` for every index from 0 to `count` - 1 on up to `threads` threads, each thread taking
// the next index in turn. Once a job fails no new index starts; jobs already started finish. Since
// indexes start in order, every index before the failing one has run, so the error returned (that
// of the lowest failing index) is the one a one-by-one run would return.
Status run_indexed(std::size_t count, unsigned threads, const std::function<Status(std::size_t)>& job);

}  // namespace grix::archive
