/*
 * Checks that deletion destroys what lies inside a vault and nothing else. One test plants
 * symbolic links to files outside the tree and compares those files afterwards, another keeps a
 * second hard link to see the overwritten bytes, and the last covers absent paths, a lone file and
 * an empty folder. Everything happens in a temporary folder on the real file system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "crypto/random.h"
#include "support/temp_dir.h"
#include "util/file_io.h"
#include "vault/secure_delete.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT here returns from this helper only; the calling test is marked as failed but
// keeps running.
void write(const fs::path& path, const Bytes& data) { ASSERT_TRUE(write_new_file(path, data).ok()); }

TEST(SecureDelete, RemovesATreeWithoutFollowingLinksOutOfIt) {
  testing::TempDir temp;
  const fs::path outside = temp.path() / "outside";
  const fs::path vault = temp.path() / "vault";
  fs::create_directories(outside / "dir");
  fs::create_directories(vault / "blobs" / "revisions" / "note");
  fs::create_directories(vault / "empty");
  const Bytes precious = crypto::random_bytes(1000);
  write(outside / "precious.bin", precious);
  write(outside / "dir" / "inner.bin", precious);
  write(vault / "grix.db", crypto::random_bytes(5000));
  write(vault / "blobs" / "a.bin", crypto::random_bytes(70000));
  write(vault / "blobs" / "revisions" / "note" / "r.bin", crypto::random_bytes(10));
  write(vault / "zero-length", Bytes());
  // Three kinds of link: to a file, to a folder, and to nothing. Following either of the first two
  // would destroy data outside the vault, and the third has no target to open.
  fs::create_symlink(outside / "precious.bin", vault / "blobs" / "link-to-file");
  fs::create_symlink(outside / "dir", vault / "link-to-dir");
  fs::create_symlink(temp.path() / "nowhere", vault / "dangling");

  ASSERT_TRUE(secure_delete_dir(vault).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(vault)));
  EXPECT_EQ(*read_file(outside / "precious.bin"), precious);
  EXPECT_EQ(*read_file(outside / "dir" / "inner.bin"), precious);
}

TEST(SecureDelete, OverwritesTheFileInPlaceBeforeUnlinking) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "secret.bin";
  const fs::path other_name = temp.path() / "hardlink";
  const Bytes secret(300000, 0x5a);
  write(file, secret);
  // A second name for the same inode shows what the passes left on the disk blocks.
  ASSERT_EQ(::link(file.c_str(), other_name.c_str()), 0);
  ASSERT_TRUE(secure_delete_file(file).ok());
  EXPECT_FALSE(fs::exists(file));
  Bytes left = *read_file(other_name);
  ASSERT_EQ(left.size(), secret.size());
  std::size_t unchanged = 0;
  // Each comparison adds 0 or 1, so this counts the bytes that still hold their old value.
  for (std::size_t i = 0; i < left.size(); ++i) unchanged += left[i] == secret[i];
  // For 300000 bytes about 1172 chance matches are expected, well under the limit of 3000. A file
  // left as it was would give 300000.
  EXPECT_LT(unchanged, left.size() / 100);  // random bytes match 0x5a about once in 256
}

TEST(SecureDelete, MissingPathsAndSingleFiles) {
  testing::TempDir temp;
  // An absent folder counts as already deleted, while an absent file is an error that carries the
  // system's text.
  EXPECT_TRUE(secure_delete_dir(temp.path() / "absent").ok());
  auto missing = secure_delete_file(temp.path() / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");

  const fs::path single = temp.path() / "single";
  write(single, crypto::random_bytes(10));
  // The folder function also accepts a path that names a plain file.
  EXPECT_TRUE(secure_delete_dir(single).ok());
  EXPECT_FALSE(fs::exists(single));

  const fs::path empty_dir = temp.path() / "empty";
  fs::create_directory(empty_dir);
  EXPECT_TRUE(secure_delete_dir(empty_dir).ok());
  EXPECT_FALSE(fs::exists(empty_dir));
}

}  // namespace
}  // namespace grix::vault
