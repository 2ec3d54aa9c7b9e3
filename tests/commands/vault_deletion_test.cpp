/*
 * Checks that deleting a vault demands the password, counts wrong ones in the database's
 * failed-attempt counter, and removes the folder together with the state's path and keys. The
 * command runs against a real vault in a temporary folder. The database is removed last, so a
 * deletion that stops half-way leaves a vault that still opens and can be deleted again.
 * UndeletableFile forces that half-way case by blocking the removal of one file.
 */
#include "commands/vault_deletion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "files/attachments.h"
#include "support/app_vault.h"
#include "util/file_io.h"

namespace grix::commands {
namespace {

using files::attach_file_bytes;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

std::string password_json(std::string_view password) { return json{{"password", password}}.dump(); }

std::int64_t fail_count(const AppVault& app) { return app.count("SELECT fail_count FROM rate_limit"); }

TEST(DeleteVault, AWrongPasswordIsCountedAndDeletesNothing) {
  AppVault app;
  const auto before = app.files();
  EXPECT_EQ(app.error("delete_vault", password_json("wrong")), "Incorrect password");
  EXPECT_EQ(fail_count(app), 1);
  EXPECT_TRUE(app.state().is_unlocked());
  EXPECT_EQ(app.error("delete_vault", password_json("")), "Incorrect password");  // no length rule: just wrong
  EXPECT_EQ(fail_count(app), 2);

  // While the limiter makes the user wait, even the right password deletes nothing.
  for (int i = 0; i < 3; ++i) (void)app.error("delete_vault", password_json("wrong"));
  // 1 + 1 + 3 failures make 5. The right password gets the same answer during the wait, and the
  // refused try is not counted, so the number stays at 5.
  EXPECT_EQ(app.error("delete_vault", password_json(AppVault::kPassword)), "Incorrect password");
  EXPECT_EQ(fail_count(app), 5);
  EXPECT_TRUE(fs::exists(app.dir() / "grix.db"));
  EXPECT_TRUE(app.state().is_unlocked());
  EXPECT_EQ(app.state().vault_path(), app.dir());
  EXPECT_TRUE(app.desktop().capture_calls.empty());
}

TEST(DeleteVault, TheRightPasswordDestroysTheVaultAndForgetsIt) {
  for (bool locked : {false, true}) {
    AppVault app;
    ASSERT_TRUE(attach_file_bytes(app.session(), "a.txt", "text/plain", to_bytes("secret"), std::nullopt).ok());
    ASSERT_TRUE(write_file_atomic(app.dir() / "settings.dat", to_bytes("settings")).ok());
    // Dropping the keys locks the vault; deletion needs the password only, so both rounds must end
    // alike.
    if (locked) app.state().clear_session_keys();
    // Links inside the vault are removed; what they point at is not the vault's.
    const fs::path outside_file = app.temp_root() / "outside.txt";
    const fs::path outside_dir = app.temp_root() / "outside";
    ASSERT_TRUE(write_file_atomic(outside_file, to_bytes("precious")).ok());
    fs::create_directories(outside_dir);
    ASSERT_TRUE(write_file_atomic(outside_dir / "inner.txt", to_bytes("also precious")).ok());
    fs::create_symlink(outside_file, app.dir() / "blobs" / "link.bin");
    fs::create_directory_symlink(outside_dir, app.dir() / "linked-folder");

    ASSERT_EQ(app.value("delete_vault", password_json(AppVault::kPassword)), nullptr) << "locked: " << locked;
    // symlink_status does not follow links, so a leftover link at this path would also count as
    // still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app.dir())));
    EXPECT_FALSE(app.state().vault_path().has_value());
    EXPECT_FALSE(app.state().is_unlocked());
    EXPECT_EQ(app.desktop().capture_calls, std::vector<bool>{false});
    EXPECT_EQ(as_text(*read_file(outside_file)), "precious");
    EXPECT_EQ(as_text(*read_file(outside_dir / "inner.txt")), "also precious");
    // The path is forgotten by now, so a repeat fails even with the right password.
    EXPECT_EQ(app.error("delete_vault", password_json(AppVault::kPassword)), "Vault not initialized");
  }
}

TEST(DeleteVault, AMissingWindowIsNoFailure) {
  AppVault app;
  app.desktop().has_window = false;
  ASSERT_EQ(app.value("delete_vault", password_json(AppVault::kPassword)), nullptr);
  EXPECT_FALSE(app.state().vault_path().has_value());
}

// A file that cannot be deleted: immutable where the process may set that flag (root), else in
// a folder without write permission (anyone else). Lifted again when the guard goes.
class UndeletableFile {
 public:
  explicit UndeletableFile(const fs::path& folder) : folder_(folder), file_(folder / "stuck.bin") {
    fs::create_directories(folder_);
    EXPECT_TRUE(write_file_atomic(file_, to_bytes("stuck")).ok());
    // The flag is tried first because it stops root too, whom folder permissions do not hold back.
    // In the fallback, access confirms that writing is really refused; if it is not, neither field
    // is set and works() is false.
    if (set_immutable(true)) {
      immutable_ = true;
    } else if (::chmod(folder_.c_str(), 0500) == 0 && ::access(folder_.c_str(), W_OK) != 0) {
      read_only_ = true;
    }
  }
  ~UndeletableFile() { lift(); }
  bool works() const { return immutable_ || read_only_; }
  // Clears both fields, so calling it again, as the destructor does after the test's own call,
  // does nothing more.
  void lift() {
    if (immutable_) set_immutable(false);
    if (read_only_) ::chmod(folder_.c_str(), 0700);
    immutable_ = read_only_ = false;
  }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      // The flags were read first so that only the immutable bit changes and the others are kept.
      // Without the needed privilege, or on a file system without such flags, an ioctl fails and
      // the result is false.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path folder_;
  fs::path file_;
  bool immutable_ = false;
  bool read_only_ = false;
};

TEST(DeleteVault, TheDatabaseGoesLastSoAFailureCanBeRetried) {
  AppVault app;
  ASSERT_TRUE(attach_file_bytes(app.session(), "a.txt", "text/plain", to_bytes("secret"), std::nullopt).ok());
  // Declared after app, so it is destroyed first and the block is lifted before app goes.
  UndeletableFile stuck(app.dir() / "blobs" / "stuck");
  if (!stuck.works()) GTEST_SKIP() << "no way to make a file undeletable here";
  EXPECT_FALSE(app.error("delete_vault", password_json(AppVault::kPassword)).empty());
  // Half-way: the vault still opens, and the deletion can run again.
  EXPECT_TRUE(fs::exists(app.dir() / "grix.db"));
  EXPECT_TRUE(fs::exists(app.dir() / "grix.db.mac"));
  EXPECT_EQ(app.state().vault_path(), app.dir());
  EXPECT_TRUE(app.state().is_unlocked());
  // With the block lifted, the same command finishes the job on what is left.
  stuck.lift();
  ASSERT_EQ(app.value("delete_vault", password_json(AppVault::kPassword)), nullptr);
  EXPECT_FALSE(fs::exists(app.dir()));
}

}  // namespace
}  // namespace grix::commands
