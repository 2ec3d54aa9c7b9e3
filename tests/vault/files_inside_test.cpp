// Reading files of the vault without following links, and the database MAC, which is read in
// 1 MiB pieces: sizes around that piece size give the MAC of the whole file.
#include <gtest/gtest.h>

#include <random>

#include "crypto/hmac.h"
#include "support/temp_dir.h"
#include "util/file_io.h"
#include "vault/blob_files.h"
#include "vault/mac.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(DatabaseMac, SizesAroundTheReadPieceGiveTheMacOfTheWholeFile) {
  static_assert(kReadChunkSize == std::size_t{1} << 20);
  const std::size_t sizes[] = {0, 1, kReadChunkSize - 1, kReadChunkSize, kReadChunkSize + 1, 3 * kReadChunkSize + 1};
  const Bytes key = random_bytes(32, 9);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    const Bytes content = random_bytes(size, static_cast<unsigned>(size));
    ASSERT_TRUE(write_new_file(database_path(dir.path()), content).ok());
    const crypto::KeyView key_view(key.data(), 32);
    auto computed = compute_database_mac(dir.path(), key_view);
    ASSERT_TRUE(computed.ok()) << computed.message();
    EXPECT_TRUE(*computed == crypto::hmac_sha256(key_view, content));
  }
}

// A link anywhere below the vault folder is refused with its place named, never read through;
// the vault folder itself may be a link.
TEST(FilesInside, LinksBelowTheVaultFolderAreRefusedAndTheFolderItselfMayBeOne) {
  testing::TempDir root;
  const fs::path real = root.path() / "real";
  const fs::path outside = root.path() / "outside";
  fs::create_directories(real / "blobs");
  fs::create_directories(outside);
  ASSERT_TRUE(write_new_file(outside / "secret", to_bytes("secret")).ok());
  ASSERT_TRUE(write_new_file(real / "grix.db", to_bytes("db")).ok());
  fs::create_symlink(real, root.path() / "alias");
  const fs::path dir = root.path() / "alias";

  EXPECT_EQ(*read_file_inside(dir, dir / "grix.db"), to_bytes("db"));
  fs::create_symlink(outside / "secret", real / "settings.dat");
  EXPECT_EQ(read_file_inside(dir, dir / "settings.dat").message(), "settings.dat in the vault folder is a symbolic link");
  fs::create_symlink(outside, real / "blobs" / "revisions");
  EXPECT_EQ(read_file_inside(dir, dir / "blobs" / "revisions" / "secret").message(),
            "blobs/revisions in the vault folder is a symbolic link");
  std::size_t pieces = 0;
  EXPECT_EQ(read_file_chunks_inside(dir, dir / "settings.dat", [&](ByteView) { ++pieces; }).message(),
            "settings.dat in the vault folder is a symbolic link");
  EXPECT_EQ(pieces, 0u);
  // The last part is opened without following a link, so one swapped in after a check is refused too.
  EXPECT_EQ(read_file(real / "settings.dat", LastLink::kRefuse).message(),
            "Too many levels of symbolic links (os error 40)");
  // The stored MAC of a linked file is unreadable: it never matches.
  fs::create_symlink(outside / "secret", real / "grix.db.mac");
  EXPECT_TRUE(read_stored_mac(dir).empty());
}

}  // namespace
}  // namespace grix::vault
