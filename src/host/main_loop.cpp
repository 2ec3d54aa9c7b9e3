#include "host/main_loop.h"

#include <glib.h>

namespace grix::host {
namespace {

struct PostedTask {
  std::shared_ptr<void> shared;  // keeps the bridge's state alive for the closed check
  std::function<bool()> is_closed;
  std::function<void()> task;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  if (!posted->is_closed()) posted->task();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<PostedTask*>(data); }

}  // namespace

MainLoopBridge::MainLoopBridge() : shared_(std::make_shared<Shared>()), main_thread_(std::this_thread::get_id()) {}

void MainLoopBridge::post(std::function<void()> task) {
  // The closed check reads only the shared state, so a task that outlives the bridge object (the
  // loop turning once more during tear-down) is still skipped safely.
  std::shared_ptr<Shared> shared = shared_;
  auto* posted = new PostedTask{shared, [shared] {
                                  std::lock_guard lock(shared->mutex);
                                  return shared->closed;
                                },
                                std::move(task)};
  GSource* source = g_idle_source_new();
  // Above redraws and idle work: answers to the page must not starve behind painting.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, posted, free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MainLoopBridge::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->cv.notify_all();
}

bool MainLoopBridge::is_closed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

}  // namespace grix::host
