/*
 * Checks that destroying a vault through a directory link removes both the link and the real
 * folder behind it, and that a path that does not exist counts as success.
 */
#include "vault/destruction.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

TEST(DestroyVaultFolder, AVaultPathThatIsALinkDestroysTheFolderItLeadsTo) {
  testing::TempDir temp;
  const fs::path real = temp.path() / "real-vault";
  fs::create_directories(real / "blobs");
  ASSERT_TRUE(write_file_atomic(real / "grix.db", to_bytes("db")).ok());
  ASSERT_TRUE(write_file_atomic(real / "blobs" / "x.bin", to_bytes("blob")).ok());
  const fs::path link = temp.path() / "vault-link";
  fs::create_directory_symlink(real, link);
  ASSERT_TRUE(destroy_vault_folder(link).ok());
  // symlink_status looks at the link itself; a plain exists(link) would follow it and be false for
  // a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(destroy_vault_folder(temp.path() / "never-there").ok());
}

}  // namespace
}  // namespace grix::vault
