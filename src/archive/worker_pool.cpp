/*
 * Runs queued jobs on a fixed set of threads that sleep on one condition variable, with a mutex
 * guarding the queue and the stop flag. run_indexed() builds on the pool by submitting one
 * index-claiming loop per thread.
 */
#include "archive/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "util/cores.h"

namespace grix::archive {

WorkerPool::WorkerPool(unsigned threads) {
  threads = std::max(1u, threads);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool() {
  {
    // Set under the mutex, so that a worker between testing the condition and going to sleep
    // cannot miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

unsigned WorkerPool::resolve_thread_count(unsigned requested) {
  if (requested != 0) return requested;
  return usable_cores();
}

void WorkerPool::run(unsigned worker) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Called without the lock, so other workers can take jobs meanwhile.
    job(worker);
  }
}

Status run_indexed(std::size_t count, unsigned threads, const std::function<Status(std::size_t)>& job) {
  if (count == 0) return ok_status();
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), count));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::optional<std::pair<std::size_t, Error>> first_error;
  {
    WorkerPool pool(threads);
    for (unsigned t = 0; t < threads; ++t) {
      pool.submit([&](unsigned) {
        while (!stop) {
          // The atomic increment gives each index to one thread.
          const std::size_t k = next++;
          if (k >= count) break;
          Status status = job(k);
          if (!status.ok()) {
            std::lock_guard lock(mutex);
            // Failures can arrive out of order: if index 5 fails first and 3, already running,
            // fails later, 3 replaces it.
            if (!first_error || k < first_error->first) first_error.emplace(k, status.error());
            stop = true;
          }
        }
      });
    }
  }  // the pool runs every submitted job, then joins its threads here
  if (first_error) return first_error->second;
  return ok_status();
}

}  // namespace grix::archive
