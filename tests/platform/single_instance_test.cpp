// One running instance per user: the first claim holds, a later one hands over and learns that it
// was heard, and a holder that ended leaves nothing that blocks the next start.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace grix::platform {
namespace {

using std::chrono::milliseconds;

// Answers knocks on a thread of its own, as the application's main loop does.
class Answerer {
 public:
  explicit Answerer(InstanceClaim& claim) : claim_(claim), thread_([this] { run(); }) {}
  ~Answerer() {
    stop_ = true;
    thread_.join();
  }
  int answered() const { return answered_; }

 private:
  void run() {
    while (!stop_) {
      pollfd ready{claim_.listen_fd(), POLLIN, 0};
      if (::poll(&ready, 1, 20) > 0) answered_ += claim_.answer_knocks();
    }
  }
  InstanceClaim& claim_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

TEST(SingleInstanceTest, ASecondStartHandsOverToTheRunningOne) {
  testing::TempDir temp;
  const auto dir = temp.path() / "run" / "com.grix.app";
  auto first = claim_single_instance(dir, milliseconds(2000));
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(*first, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  {
    Answerer answerer(**first);
    for (int i = 0; i < 2; ++i) {
      auto second = claim_single_instance(dir, testing::allow(milliseconds(2000)));
      ASSERT_TRUE(second.ok()) << second.message();
      EXPECT_EQ(*second, nullptr);  // handed over
    }
    // Both knocks reached the running instance. (Its count is raised just after the answer went
    // out, so it may trail the starter that already went on by a moment.)
    EXPECT_TRUE(testing::eventually([&] { return answerer.answered() == 2; }, std::chrono::seconds(2)))
        << answerer.answered();
  }

  // The holder ends: the next start becomes the running instance itself.
  first->reset();
  auto next = claim_single_instance(dir, milliseconds(2000));
  ASSERT_TRUE(next.ok()) << next.message();
  EXPECT_NE(*next, nullptr);
}

TEST(SingleInstanceTest, AHolderThatNeverAnswersIsReportedAfterThePatience) {
  testing::TempDir temp;
  const auto dir = temp.path() / "com.grix.app";
  auto first = claim_single_instance(dir, milliseconds(2000));
  ASSERT_TRUE(first.ok());
  ASSERT_NE(*first, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto second = claim_single_instance(dir, milliseconds(200));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "another instance of Grix is running but did not answer");
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::allow(std::chrono::seconds(5)));
}

TEST(SingleInstanceTest, AStartWaitsForAHolderThatIsStillSettingUp) {
  testing::TempDir temp;
  const auto dir = temp.path() / "com.grix.app";
  auto first = claim_single_instance(dir, milliseconds(2000));
  ASSERT_TRUE(first.ok());
  // The holder's socket is not there yet (as between taking the lock and listening): the later
  // start keeps knocking until the holder answers.
  ASSERT_EQ(::unlink((dir / "instance.sock").c_str()), 0);
  auto second = std::async(std::launch::async, [&] { return claim_single_instance(dir, milliseconds(3000)); });
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(second.wait_for(milliseconds(0)), std::future_status::timeout);
  // The holder ends instead of answering: the waiting start takes over.
  first->reset();
  auto result = second.get();
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_NE(*result, nullptr);
}

TEST(SingleInstanceTest, RefusesAFolderItCannotTrust) {
  testing::TempDir temp;
  const auto file = temp.path() / "not-a-folder";
  { std::ofstream(file) << "x"; }
  auto claim = claim_single_instance(file, milliseconds(100));
  ASSERT_FALSE(claim.ok());
  EXPECT_NE(claim.message().find("is not a folder"), std::string::npos);

  const auto link = temp.path() / "link";
  std::filesystem::create_directory(temp.path() / "target");
  std::filesystem::create_directory_symlink(temp.path() / "target", link);
  EXPECT_FALSE(claim_single_instance(link, milliseconds(100)).ok());

  EXPECT_FALSE(claim_single_instance({}, milliseconds(100)).ok());
}

TEST(SingleInstanceTest, LongFolderPathsStillWork) {
  testing::TempDir temp;
  auto dir = temp.path();
  for (int i = 0; i < 6; ++i) dir /= std::string(30, static_cast<char>('a' + i));
  auto first = claim_single_instance(dir / "com.grix.app", milliseconds(2000));
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(*first, nullptr);
  Answerer answerer(**first);
  auto second = claim_single_instance(dir / "com.grix.app", testing::allow(milliseconds(2000)));
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(*second, nullptr);
}

TEST(SingleInstanceTest, FolderFollowsTheRuntimeFolderElseTheConfigFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instance_dir(UserDirs{"/d", "/c"}), "/run/user/1000/com.grix.app");
  ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(instance_dir(UserDirs{"/d", "/c"}), "/c/com.grix.app");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_dir(UserDirs{"/d", "/c"}), "/c/com.grix.app");
  EXPECT_TRUE(instance_dir(UserDirs{}).empty());
  if (saved != nullptr) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace grix::platform
