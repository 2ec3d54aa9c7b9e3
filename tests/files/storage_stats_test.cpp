/*
 * Measures what a vault occupies and checks each figure against sizes worked out separately. The
 * figures use different measures: notes and attachments count encrypted bytes, the categories
 * count plaintext, and the total counts regular files below the vault folder. The categories
 * therefore do not add up to `attachments_bytes`, nor do the parts add up to the total. Expected
 * totals come from `sum_of_files`, a second walk of the folder, so the vault must not change
 * between the command and that walk.
 */
#include "files/storage_stats.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "files/attachments.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "support/app_vault.h"
#include "support/temp_dir.h"
#include "util/file_io.h"

namespace grix::files {
namespace {

using notes::capture_revision;
using notes::create_note;

namespace fs = std::filesystem;
using nlohmann::json;

// Walks the tree without `directory_size`, so that the two can be compared. The iterator does not
// descend into linked folders by default, but `is_regular_file` looks through a link to its
// target, hence the separate `is_symlink` test.
std::int64_t sum_of_files(const fs::path& root) {
  std::int64_t total = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file() && !item.is_symlink()) total += static_cast<std::int64_t>(item.file_size());
  }
  return total;
}

TEST(StorageStats, CategoryOfEachMimeType) {
  // The text and application types count as documents only when listed, so "text/html" and
  // "text/csv" are other files. A bare "image" without a slash and subtype is not an image.
  const std::vector<std::pair<std::string_view, StorageCategory>> table = {
      {"image/png", StorageCategory::kImages},
      {"image/svg+xml", StorageCategory::kImages},
      {"video/mp4", StorageCategory::kVideos},
      {"audio/ogg", StorageCategory::kAudio},
      {"text/plain", StorageCategory::kDocuments},
      {"text/markdown", StorageCategory::kDocuments},
      {"application/pdf", StorageCategory::kDocuments},
      {"application/json", StorageCategory::kDocuments},
      {"application/msword", StorageCategory::kDocuments},
      {"application/vnd.oasis.opendocument.text", StorageCategory::kDocuments},
      {"text/plain; charset=utf-8", StorageCategory::kOtherFiles},  // not an exact match
      {"text/html", StorageCategory::kOtherFiles},
      {"text/csv", StorageCategory::kOtherFiles},
      {"application/zip", StorageCategory::kOtherFiles},
      {"application/octet-stream", StorageCategory::kOtherFiles},
      {"image", StorageCategory::kOtherFiles},
      {"", StorageCategory::kOtherFiles},
  };
  for (const auto& [mime, category] : table) {
    EXPECT_EQ(storage_category_for_mime(mime), category) << "'" << mime << "'";
  }
}

TEST(StorageStats, AnEmptyVault) {
  testing::AppVault app;
  const json stats = app.value("get_storage_stats");
  const std::vector<std::string> keys = {"total_bytes", "notes_bytes", "attachments_bytes", "db_bytes",
                                         "notes_count", "attachments_count", "images", "videos",
                                         "audio", "documents", "other_files"};
  std::vector<std::string> got;
  // The order of the members is part of what is checked. Plain `nlohmann::json` sorts its keys, so
  // the reply is parsed again into `ordered_json`, which keeps them as sent.
  const auto ordered = nlohmann::ordered_json::parse(app.call("get_storage_stats").text());
  for (const auto& item : ordered.items()) got.push_back(item.key());
  EXPECT_EQ(got, keys);
  EXPECT_EQ(stats["notes_count"], 0);
  EXPECT_EQ(stats["attachments_bytes"], 0);
  EXPECT_EQ(stats["db_bytes"], fs::file_size(app.dir() / "grix.db"));
  EXPECT_EQ(stats["total_bytes"], sum_of_files(app.dir()));
  for (const char* category : {"images", "videos", "audio", "documents", "other_files"}) {
    EXPECT_EQ(stats[category], json({{"bytes", 0}, {"count", 0}})) << category;
  }
}

TEST(StorageStats, CountsBlobFilesOnDiskAndCategoriesByPlaintext) {
  testing::AppVault app;
  const vault::Session session = app.session();
  auto note = create_note(session, "Title", std::string(500, 'n'), std::nullopt, std::nullopt);
  ASSERT_TRUE(note.ok());
  // The revision stores the body a second time, which must not raise `notes_bytes`.
  ASSERT_TRUE(capture_revision(session, *note).ok());
  // The plaintext sizes are 1000, 3, 2, 1, 1, 10 and 3 bytes, 1020 in all. The upper-case
  // "IMAGE/PNG" must still count as an image.
  const std::vector<std::pair<std::string, std::string>> attachments = {
      {"IMAGE/PNG", std::string(1000, 'i')}, {"image/svg+xml", "svg"},        {"video/webm", "vv"},
      {"audio/mpeg", "a"},                  {"application/vnd.ms-excel", "x"}, {"", "empty type"},
      {"text/html", "<p>"}};
  std::int64_t attachment_plaintext = 0;
  for (const auto& [mime, contents] : attachments) {
    ASSERT_TRUE(attach_file_bytes(session, "f", mime, to_bytes(contents), std::nullopt).ok());
    attachment_plaintext += static_cast<std::int64_t>(contents.size());
  }
  // One more whose MIME type was stored under another key: it counts as other files.
  auto unreadable = attach_file_bytes(session, "f", "image/png", to_bytes("12345"), std::nullopt);
  ASSERT_TRUE(unreadable.ok());
  attachment_plaintext += 5;
  {
    auto conn = db::Connection::open(vault::database_path(app.dir()), db::OpenMode::kMustExist);
    // The temporary holding the random key lives until the end of this full expression, so the
    // `KeyView` into it stays valid while `encrypt_data` runs.
    const Bytes foreign =
        *crypto::encrypt_data(crypto::KeyView(crypto::random_bytes(32).data(), 32), as_bytes("image/png"));
    ASSERT_TRUE(
        conn->execute("UPDATE attachments SET mime_type_encrypted = ?1 WHERE id = ?2", foreign, unreadable->id).ok());
  }
  // An orphan blob and a file outside "blobs" count only in the total.
  ASSERT_TRUE(write_file_atomic(vault::blob_path(app.dir(), crypto::new_uuid_v4()), Bytes(300, 1)).ok());
  // A link below the vault is not followed: its target counts nowhere.
  const fs::path big_outside = app.temp_root() / "big.bin";
  // At 1 MiB the target outweighs everything else created here, so following the link would show
  // plainly in the total.
  ASSERT_TRUE(write_file_atomic(big_outside, Bytes(1 << 20, 0)).ok());
  fs::create_symlink(big_outside, app.dir() / "blobs" / "link.bin");
  // This link leads back to the vault folder itself; a walk that followed it would enter the same
  // folders again.
  fs::create_directory_symlink(app.dir(), app.dir() / "blobs" / "loop");

  const json stats = app.value("get_storage_stats");
  EXPECT_EQ(stats["notes_count"], 1);
  // Seven from the table and the one with the unreadable type; the orphan blob has no row and is
  // not counted.
  EXPECT_EQ(stats["attachments_count"], 8);
  EXPECT_EQ(stats["notes_bytes"], 500 + 28);  // the body, not its revision
  // Encryption adds 28 bytes to each blob: 1020 + 5 of plaintext and 8 * 28 make 1249. The
  // orphan's 300 bytes are not among them.
  EXPECT_EQ(stats["attachments_bytes"], attachment_plaintext + 8 * 28);
  EXPECT_EQ(stats["images"], json({{"bytes", 1003}, {"count", 2}}));
  EXPECT_EQ(stats["videos"], json({{"bytes", 2}, {"count", 1}}));
  EXPECT_EQ(stats["audio"], json({{"bytes", 1}, {"count", 1}}));
  EXPECT_EQ(stats["documents"], json({{"bytes", 1}, {"count", 1}}));
  // The empty type brings 10 bytes, "text/html" 3 and the unreadable type 5. An attachment whose
  // type cannot be decrypted thus keeps its size and does not fail the command.
  EXPECT_EQ(stats["other_files"], json({{"bytes", 10 + 3 + 5}, {"count", 3}}));
  EXPECT_EQ(stats["db_bytes"], fs::file_size(app.dir() / "grix.db"));
  EXPECT_EQ(stats["total_bytes"], sum_of_files(app.dir()));
  // The orphan's 300 bytes belong to none of the three parts, so the total must exceed their sum
  // by more than that.
  EXPECT_GT(stats["total_bytes"].get<std::int64_t>(),
            stats["notes_bytes"].get<std::int64_t>() + stats["attachments_bytes"].get<std::int64_t>() +
                stats["db_bytes"].get<std::int64_t>() + 300);
}

TEST(StorageStats, AMissingBlobsFolderIsNoError) {
  testing::AppVault app;
  // Without the folder the attachment figures are zero, while the total still covers the files
  // that remain, such as the database.
  fs::remove_all(app.dir() / "blobs");
  const json stats = app.value("get_storage_stats");
  EXPECT_EQ(stats["notes_bytes"], 0);
  EXPECT_EQ(stats["attachments_bytes"], 0);
  EXPECT_EQ(stats["total_bytes"], sum_of_files(app.dir()));
}

TEST(DirectorySize, FollowsOnlyTheRootLink) {
  testing::TempDir tmp;
  const fs::path real = tmp.path() / "real";
  fs::create_directories(real / "a" / "b");
  ASSERT_TRUE(write_file_atomic(real / "a" / "one", Bytes(10, 0)).ok());
  ASSERT_TRUE(write_file_atomic(real / "a" / "b" / "two", Bytes(20, 0)).ok());
  fs::create_directory_symlink(real, real / "a" / "b" / "up");  // a loop, were links followed
  fs::create_symlink(real / "a" / "one", real / "again");
  fs::create_directory_symlink(real, tmp.path() / "alias");
  // 10 + 20 bytes. Counting the link "again" would give 40, and following "up" would lead back to
  // the root.
  EXPECT_EQ(directory_size(real), 30);
  // A link passed as the root itself is resolved, so the alias measures the same as the folder it
  // points to.
  EXPECT_EQ(directory_size(tmp.path() / "alias"), 30);
  // A root that is a plain file gives its own size, and a missing one gives 0 instead of an error.
  EXPECT_EQ(directory_size(real / "a" / "one"), 10);
  EXPECT_EQ(directory_size(tmp.path() / "missing"), 0);
}

}  // namespace
}  // namespace grix::files
