/*
 * Checks that work handed to the backend runs one piece at a time, first on the bare SerialQueue
 * and then through a whole Backend. Commands are submitted from several threads and answered
 * through a callback, while the auto-lock ticks take their turn between them. Handlers are bound
 * on the dispatcher before start(). Shutdown is covered too: posted tasks and submitted requests
 * are finished, while a delayed task that is not yet due is dropped.
 */
#include "app/backend.h"
#include "app/command_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/app_fixtures.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace grix::app {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

TEST(SerialQueue, RunsTasksOneAtATimeInPostOrder) {
  SerialQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        queue.post([&, t, i] {
          // fetch_add returns the count from before the call, so anything but 0 means another task
          // is still between the two counter updates.
          if (running.fetch_add(1) != 0) overlapped = true;
          {
            std::lock_guard lock(mutex);
            // The number holds both poster and position: task 7 of poster 2 is stored as 2007, and
            // the check below splits it with / 1000 and % 1000. Positions stay below 50, so they
            // never run into the poster part.
            order.push_back(t * 1000 + i);
          }
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  // The posters are joined first, so all 200 tasks are in the queue before stop(), which finishes
  // them. That is why order can then be read without the mutex.
  queue.stop();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int t = 0; t < 4; ++t) {  // each poster's tasks ran in the order it posted them
    int last = -1;
    for (int v : order) {
      if (v / 1000 == t) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
    }
  }
}

TEST(SerialQueue, DelayedTasksJoinTheLineAndStopDropsThem) {
  SerialQueue queue;
  std::promise<void> ran;
  std::atomic<bool> ready_ran{false};
  std::atomic<bool> delayed_saw_ready{false};
  // Posted first but due 20 ms later, so the plain task posted after it runs ahead and sets
  // ready_ran.
  queue.post_after(20ms, [&] {
    delayed_saw_ready = ready_ran.load();
    ran.set_value();
  });
  queue.post([&] { ready_ran = true; });
  ASSERT_EQ(ran.get_future().wait_for(testing::allow(5s)), std::future_status::ready);
  EXPECT_TRUE(delayed_saw_ready);

  std::atomic<bool> late{false};
  std::atomic<bool> drained{false};
  queue.post_after(1h, [&] { late = true; });
  queue.post([&] { drained = true; });
  queue.stop();
  EXPECT_TRUE(drained);  // posted work is finished before the thread ends
  EXPECT_FALSE(late);
  queue.post([&] { late = true; });  // after stop: dropped
  EXPECT_FALSE(late);
}

class BackendTest : public ::testing::Test {
 protected:
  // With a tick every 5 ms, a sleep of 30 ms leaves room for about six ticks. Session locks in
  // these tests come from raise_session_locked() instead of a watcher.
  static Backend::Options fast_ticks() {
    Backend::Options options;
    options.tick_period = 5ms;
    options.watch_session = false;
    return options;
  }

  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  testing::FakeDesktop desktop;
  testing::RecordingSink events;
  // Declared last, so it is destroyed first, while the environment, desktop and sink it was given
  // still exist.
  Backend backend{test_env.env(), desktop, events, fast_ticks()};

  // Turns the callback interface into a blocking call. The callback refers to the local promise,
  // so this function must not return before the reply has arrived; future.get() holds it here
  // until then.
  ipc::Reply run(std::string name, std::string body = "{}") {
    std::promise<ipc::Reply> reply;
    auto future = reply.get_future();
    backend.submit({std::move(name), ipc::Payload::json(std::move(body))},
                   [&reply](ipc::Reply r) { reply.set_value(std::move(r)); });
    return future.get();
  }
};

TEST_F(BackendTest, CommandsFromManyThreadsNeverOverlap) {
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  backend.dispatcher().bind("get_note", [&](ipc::Arguments& args, app::CommandContext&) {
    if (running.fetch_add(1) != 0) overlapped = true;
    // Holding each command for 1 ms gives the four callers time to pile up, so an overlap would
    // show in the counter.
    std::this_thread::sleep_for(1ms);
    running.fetch_sub(1);
    return ipc::Reply::text(args.take_text("id"));
  });
  backend.start();
  std::vector<std::thread> callers;
  std::atomic<int> correct{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        // Replies are JSON text, so the id 2-7 comes back with its quotes around it. Matching the
        // caller's own id also shows that no reply went to another caller.
        if (run("get_note", R"({"id":")" + id + R"("})").text() == "\"" + id + "\"") ++correct;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(correct, 40);
  EXPECT_FALSE(overlapped);
}

TEST_F(BackendTest, AutoLockTicksRunOnTheCommandThreadBetweenCommands) {
  backend.dispatcher().bind("record_activity", [&](ipc::Arguments&, app::CommandContext& ctx) {
    // A session lock raised while this command runs is reported only after it: no tick can run
    // in the middle of a command.
    backend.signals().raise_session_locked();
    // 50 ms is ten tick periods. If ticks ran beside commands, the event would be out before the
    // handler looks, and the reply would be true.
    std::this_thread::sleep_for(50ms);
    const bool reported_during_command = !events.events().empty();
    ctx.state.record_activity();
    return ipc::Reply::boolean(reported_during_command);
  });
  backend.start();
  EXPECT_EQ(run("record_activity").text(), "false");
  EXPECT_TRUE(eventually([&] { return events.events() == std::vector<std::string>{"session-locked"}; }));

  // The idle lock fires from the ticks by the injected clock.
  backend.state().set_auto_lock_minutes(1);
  backend.state().set_vault_path("/v");
  backend.state().set_session_keys(crypto::KeySet());
  backend.state().record_activity();
  // 59 s is one short of the one-minute limit, so the ticks during the sleep must leave the vault
  // open. The next second makes it 60.
  test_env.clock->advance(59s);
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(backend.state().is_unlocked());
  test_env.clock->advance(1s);
  EXPECT_TRUE(eventually([&] { return !backend.state().is_unlocked(); }));
  EXPECT_TRUE(eventually([&] { return events.events().size() == 2 && events.events()[1] == "auto-lock"; }));
}

// An unknown command still gets an answer, an error whose command_found() is false. A caller can
// thus tell it from a command that ran and failed.
TEST_F(BackendTest, UnboundCommandsAnswerNotFound) {
  backend.start();
  ipc::Reply reply = run("lock_vault");
  EXPECT_TRUE(reply.is_error());
  EXPECT_FALSE(reply.command_found());
  EXPECT_EQ(reply.text(), "Command lock_vault not found");
}

TEST(BackendShutdown, AnswersEveryRequestSubmittedBeforeIt) {
  testing::TempDir temp;
  testing::TestEnv test_env{temp.path()};
  testing::FakeDesktop desktop;
  testing::RecordingSink events;
  // Declared outside the block because the callbacks still add to it while the backend is being
  // destroyed.
  std::atomic<int> answered{0};
  {
    Backend backend(test_env.env(), desktop, events);
    backend.dispatcher().bind("get_note", [](ipc::Arguments&, app::CommandContext&) {
      std::this_thread::sleep_for(2ms);
      return ipc::Reply::null();
    });
    // start() is not called here, yet each of the 20 requests must have its answer by the time the
    // destructor returns.
    for (int i = 0; i < 20; ++i) {
      backend.submit({"get_note", ipc::Payload::json(R"({"id":"x"})")}, [&](ipc::Reply) { ++answered; });
    }
  }
  EXPECT_EQ(answered, 20);
}

}  // namespace
}  // namespace grix::app
