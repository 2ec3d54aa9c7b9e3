/*
 * Seals small pieces of data under a 32-byte key kept in a per-user file, and checks what comes
 * back. protect creates the key file if there is none and narrows its permissions; unprotect reads
 * it but does not create it. The instances here meet through the folder they are given, so two on
 * the same folder can read each other's data and two on different folders cannot. The tests also
 * alter the sealed bytes or the key file to check that the data is then refused.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;

// Returns just the permission bits, so the file type in st_mode does not disturb the comparison.
// After a failed stat the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(DataProtection, RoundTripsAndHidesThePlaintext) {
  testing::TempDir temp;
  DataProtection protection(temp.path() / "share");
  const std::string secret = R"({"auto_lock_minutes":10})";
  auto sealed = protection.protect(as_bytes(secret));
  ASSERT_TRUE(sealed.ok()) << sealed.message();
  EXPECT_EQ(as_text(*sealed).substr(0, 8), "GRIXDP01");
  EXPECT_EQ(as_text(*sealed).find("auto_lock"), std::string_view::npos);
  // The sealed form is 36 bytes longer than the input, 8 of them the marker: this secret of 24
  // bytes gives 60.
  EXPECT_EQ(sealed->size(), 8 + 12 + secret.size() + 16);

  // A second instance (a later run) reads it with the same key.
  auto plain = DataProtection(temp.path() / "share").unprotect(*sealed);
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(as_text(*plain), secret);
  // Empty data too.
  auto empty = protection.protect({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(protection.unprotect(*empty)->empty());
}

TEST(DataProtection, KeyIsPrivateToTheUser) {
  testing::TempDir temp;
  DataProtection protection(temp.path() / "share");
  ASSERT_TRUE(protection.protect(as_bytes("x")).ok());
  EXPECT_EQ(protection.key_path(), temp.path() / "share" / "com.grix.app" / "user.key");
  EXPECT_EQ(mode_of(protection.key_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(protection.key_path()), 0600u);
  EXPECT_EQ(fs::file_size(protection.key_path()), 32u);
  // Nothing else is left in the key folder (the temporary file of the creation is gone).
  EXPECT_EQ(std::distance(fs::directory_iterator(protection.key_path().parent_path()), fs::directory_iterator()), 1);

  // A folder made too open by someone is narrowed again.
  ASSERT_EQ(::chmod(protection.key_path().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(protection.key_path().c_str(), 0644), 0);
  ASSERT_TRUE(protection.protect(as_bytes("x")).ok());
  EXPECT_EQ(mode_of(protection.key_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(protection.key_path()), 0600u);
}

TEST(DataProtection, AnotherKeyOrALostKeyCannotRead) {
  testing::TempDir temp;
  DataProtection mine(temp.path() / "mine");
  DataProtection theirs(temp.path() / "theirs");
  auto sealed = mine.protect(as_bytes("settings"));
  ASSERT_TRUE(sealed.ok());
  // Without this call the other side would have no key file, and the next check would meet the
  // missing-key error instead.
  ASSERT_TRUE(theirs.protect(as_bytes("their own")).ok());  // they have a key of their own

  auto other = theirs.unprotect(*sealed);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.message(),
            "cannot unprotect the data: it was protected with another key (another user or machine, or a lost key) "
            "or it was altered");

  DataProtection fresh(temp.path() / "never-used");
  auto lost = fresh.unprotect(*sealed);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.message(), "cannot unprotect the data: the per-user key " + fresh.key_path().string() +
                                " does not exist (it was lost, or the data belongs to another user or machine)");
  EXPECT_FALSE(fs::exists(fresh.key_path()));  // reading never creates a key

  ASSERT_TRUE(fs::remove(mine.key_path()));
  EXPECT_FALSE(mine.unprotect(*sealed).ok());
}

TEST(DataProtection, AlteredOrForeignBytesAreRefused) {
  testing::TempDir temp;
  DataProtection protection(temp.path() / "share");
  auto sealed = protection.protect(as_bytes("settings"));
  ASSERT_TRUE(sealed.ok());
  // One byte from each region: 3 lies in the 8-byte marker, 10 in the 12 bytes after it, and the
  // last in the closing 16. Flipping a single bit must be enough for refusal.
  for (std::size_t i : {std::size_t{3}, std::size_t{10}, sealed->size() - 1}) {
    Bytes altered = *sealed;
    altered[i] ^= 0x01;
    EXPECT_FALSE(protection.unprotect(altered).ok()) << "byte " << i;
  }
  EXPECT_EQ(protection.unprotect(as_bytes(R"({"auto_lock_minutes":10})")).message(),
            "cannot unprotect the data: it is not in the protected form");

  ASSERT_TRUE(write_file_atomic(protection.key_path(), as_bytes("short")).ok());
  EXPECT_EQ(protection.unprotect(*sealed).message(),
            "the per-user key is damaged (it must hold 32 bytes): " + protection.key_path().string());
  EXPECT_EQ(DataProtection("").protect(as_bytes("x")).message(),
            "cannot find the per-user data folder: neither XDG_DATA_HOME nor HOME is set");
}

// If two callers each stored a key, data sealed under the one that was replaced could not be read
// afterwards; all eight results must open with the key left on disk.
TEST(DataProtection, ProcessesCreatingTheKeyAtOnceShareOne) {
  testing::TempDir temp;
  std::vector<Bytes> sealed(8);
  std::vector<std::thread> threads;
  // Each thread uses an instance of its own and writes to its own element, so the vector needs no
  // lock. A failed call leaves its element empty, which the check below does not accept.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] {
      auto result = DataProtection(temp.path() / "share").protect(as_bytes("same"));
      if (result.ok()) sealed[i] = *result;
    });
  }
  for (auto& t : threads) t.join();
  DataProtection protection(temp.path() / "share");
  for (const Bytes& s : sealed) {
    auto plain = protection.unprotect(s);
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ(as_text(*plain), "same");
  }
}

}  // namespace
}  // namespace grix::platform
