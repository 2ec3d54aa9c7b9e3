/*
 * Collects the figures of the storage meter from the database, the blob folder and a walk over the
 * whole vault folder. get_storage_stats runs these in turn and fills one StorageStats; the id sets
 * read from the database decide whether a blob file counts for notes or for attachments. The
 * figures are measured separately and need not add up: the categories sum plaintext sizes from the
 * rows, while the byte totals are file lengths on disk.
 */
#include "files/storage_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crypto/cipher.h"
#include "db/rows.h"
#include "util/posix_file.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::files {
namespace {

constexpr std::string_view kBlobSuffix = ".bin";
// Deeper folders are not counted: no vault nests anywhere near this.
constexpr int kMaxDepth = 256;

// Device and inode number are needed together, since two file systems can use the same inode
// number.
struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// Opens the folder `name` inside `parent_fd` without following a link.
DirHandle open_folder_at(int parent_fd, const char* name) {
  // The entry was looked at before this call and may have been replaced since; with O_NOFOLLOW and
  // O_DIRECTORY the open fails if it is now a link or a file.
  auto fd = open_fd_at(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!fd.ok()) return DirHandle(nullptr, ::closedir);
  // When this fails, `fd` still owns the descriptor and closes it on return. Releasing it only on
  // success keeps it from being closed twice or leaked.
  DirHandle dir(::fdopendir(fd->get()), ::closedir);
  if (dir) (void)fd->release();  // the folder stream owns it now
  return dir;
}

// The bytes of the regular files below the open folder `dir`. `branch` holds the folders open
// above it, so that a folder met again on the same branch (a bind mount of an ancestor) is left out.
std::int64_t folder_size(DIR* dir, std::vector<FileIdentity>& branch) {
  // The branch holds the starting folder too, so its size is 1 at the top and 256 at 255 levels
  // below; one level deeper returns 0. The limit also bounds the open descriptors, as each level
  // keeps its folder open.
  if (branch.size() > static_cast<std::size_t>(kMaxDepth)) return 0;
  // Borrowed from the stream, which closes it; it must not be closed here.
  const int fd = ::dirfd(dir);
  std::int64_t total = 0;
  for (;;) {
    struct dirent* entry = ::readdir(dir);
    // readdir gives null at the end and also on an error, so a folder that stops being readable
    // contributes what was summed so far.
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // Looks at the entry itself: a link is reported as a link, matches neither branch below and
    // adds nothing.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      // This is the file's length, not the disk blocks it takes, and a file with two hard links in
      // the tree counts once for each name.
      total += static_cast<std::int64_t>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
      const FileIdentity identity{st.st_dev, st.st_ino};
      bool open_above = false;
      for (const FileIdentity& seen : branch) open_above = open_above || seen == identity;
      if (open_above) continue;
      DirHandle child = open_folder_at(fd, entry->d_name);
      if (!child) continue;
      // Pushed only around the recursion, so that the branch lists ancestors and not siblings that
      // were already walked.
      branch.push_back(identity);
      total += folder_size(child.get(), branch);
      branch.pop_back();
    }
  }
  return total;
}

std::int64_t count_rows(db::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt.ok() || !stmt->step_row().ok()) return 0;
  auto count = stmt->get_int64(0);
  return count.ok() ? *count : 0;
}

// The text values of a one-column query; rows whose value is not text are left out.
Result<std::unordered_set<std::string>> collect_blob_id_set(db::Connection& conn, std::string_view sql) {
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(sql));
  std::unordered_set<std::string> ids;
  // A step that fails ends the set where it is: the stats are a display, not a check.
  (void)db::for_each_row(stmt, [&](const db::Statement& row) {
    if (auto id = row.get_text(0); id.ok()) ids.insert(std::move(id).value());
  });
  return ids;
}

struct MimeSizeRow {
  std::optional<Bytes> mime_type_encrypted;
  std::int64_t size_plaintext = 0;
};

// The lower-cased MIME text; empty when there is none or it cannot be read.
std::string readable_mime_type(crypto::KeyView key, const std::optional<Bytes>& stored) {
  if (!stored || stored->empty()) return {};
  auto plain = crypto::decrypt_data(key, *stored);
  if (!plain.ok()) return {};
  const std::string_view text = as_text(*plain);
  if (!is_valid_utf8(text)) return {};
  // The category test compares lower-case text, so "Image/PNG" has to become "image/png" to count
  // as an image.
  return unicode::lower_for_ascii_keys(text);
}

// Adds the on-disk sizes of the blob files directly in "blobs" to the note or attachment total. A
// link at "blobs" is not followed: nothing outside the vault is counted.
void add_blob_file_sizes(const std::filesystem::path& dir, const std::unordered_set<std::string>& note_ids,
                         const std::unordered_set<std::string>& attachment_ids, StorageStats& stats) {
  // The vault folder itself may be reached through a link, so O_NOFOLLOW is left out here and
  // applies only to "blobs".
  auto vault_fd = open_fd(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!vault_fd.ok()) return;
  DirHandle blobs = open_folder_at(vault_fd->get(), std::string(vault::kBlobsDir).c_str());
  vault_fd->reset();
  if (!blobs) return;
  const int fd = ::dirfd(blobs.get());
  for (;;) {
    struct dirent* entry = ::readdir(blobs.get());
    if (entry == nullptr) break;
    std::string_view stem = entry->d_name;
    // A name without the suffix is kept whole, so files named "abc" and "abc.bin" both count for
    // the id "abc".
    if (stem.ends_with(kBlobSuffix)) stem.remove_suffix(kBlobSuffix.size());
    if (!is_valid_utf8(stem)) continue;
    const std::string id(stem);
    // An id found in both sets counts as an attachment only, so no file is added to both totals. A
    // file whose id is in neither set is left out here, though directory_size still counts it.
    const bool attachment = attachment_ids.contains(id);
    if (!attachment && !note_ids.contains(id)) continue;
    struct stat st{};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    (attachment ? stats.attachments_bytes : stats.notes_bytes) += static_cast<std::int64_t>(st.st_size);
  }
}

// Adds as unsigned numbers, where overflow wraps, because signed overflow is undefined: the
// largest value plus 1 gives the smallest negative one.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Returns a reference into `stats`, so the caller changes the totals in place.
CategoryStats& category_of(StorageStats& stats, StorageCategory category) {
  switch (category) {
    case StorageCategory::kImages:
      return stats.images;
    case StorageCategory::kVideos:
      return stats.videos;
    case StorageCategory::kAudio:
      return stats.audio;
    case StorageCategory::kDocuments:
      return stats.documents;
    case StorageCategory::kOtherFiles:
      break;
  }
  return stats.other_files;
}

}  // namespace

void write_json(json::Writer& out, const CategoryStats& stats) {
  out.begin_object();
  out.member("bytes", stats.bytes);
  out.member("count", stats.count);
  out.end_object();
}

void write_json(json::Writer& out, const StorageStats& stats) {
  out.begin_object();
  out.member("total_bytes", stats.total_bytes);
  out.member("notes_bytes", stats.notes_bytes);
  out.member("attachments_bytes", stats.attachments_bytes);
  out.member("db_bytes", stats.db_bytes);
  out.member("notes_count", stats.notes_count);
  out.member("attachments_count", stats.attachments_count);
  out.member("images", stats.images);
  out.member("videos", stats.videos);
  out.member("audio", stats.audio);
  out.member("documents", stats.documents);
  out.member("other_files", stats.other_files);
  out.end_object();
}

StorageCategory storage_category_for_mime(std::string_view mime_type) {
  if (mime_type.starts_with("image/")) return StorageCategory::kImages;
  if (mime_type.starts_with("video/")) return StorageCategory::kVideos;
  if (mime_type.starts_with("audio/")) return StorageCategory::kAudio;
  // The two prefixes take in office formats such as "application/msword" and
  // "application/vnd.ms-excel". Other text types, "text/html" for example, fall through to other
  // files.
  if (mime_type == "text/plain" || mime_type == "text/markdown" || mime_type == "application/pdf" ||
      mime_type == "application/json" || mime_type.starts_with("application/ms") ||
      mime_type.starts_with("application/vnd")) {
    return StorageCategory::kDocuments;
  }
  return StorageCategory::kOtherFiles;
}

std::int64_t directory_size(const std::filesystem::path& path) {
  struct stat st{};
  // stat follows a link at `path` itself, unlike the checks made during the walk.
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  if (!S_ISDIR(st.st_mode)) return 0;
  DirHandle root(::opendir(path.c_str()), ::closedir);
  if (!root) return 0;
  // The branch starts with the root, so that a mount of the root somewhere below itself is
  // recognised as well.
  std::vector<FileIdentity> branch{{st.st_dev, st.st_ino}};
  return folder_size(root.get(), branch);
}

Result<StorageStats> get_storage_stats(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  StorageStats stats;
  stats.notes_count = count_rows(conn, "SELECT COUNT(*) FROM notes");
  stats.attachments_count = count_rows(conn, "SELECT COUNT(*) FROM attachments");
  GRIX_TRY_ASSIGN(auto note_ids, collect_blob_id_set(conn, "SELECT body_blob_id FROM notes"));
  GRIX_TRY_ASSIGN(auto attachment_ids, collect_blob_id_set(conn, "SELECT blob_id FROM attachments"));
  add_blob_file_sizes(session.dir, note_ids, attachment_ids, stats);

  struct stat db_stat{};
  // lstat with the regular-file test leaves db_bytes at 0 when the database path is a link.
  if (::lstat(vault::database_path(session.dir).c_str(), &db_stat) == 0 && S_ISREG(db_stat.st_mode)) {
    stats.db_bytes = static_cast<std::int64_t>(db_stat.st_size);
  }

  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT mime_type_encrypted, size_plaintext FROM attachments"));
  GRIX_TRY_ASSIGN(std::vector<MimeSizeRow> rows,
                  db::collect_rows(stmt, [](std::optional<Bytes> mime_type, std::int64_t size) {
                    return MimeSizeRow{std::move(mime_type), size};
                  }));
  const crypto::KeyView key = session.keys.vault_key();
  // A row of type "image/png" and size 2048 adds 2048 to images.bytes and 1 to images.count. A row
  // whose type cannot be read still counts, under other files.
  for (const MimeSizeRow& row : rows) {
    CategoryStats& category =
        category_of(stats, storage_category_for_mime(readable_mime_type(key, row.mime_type_encrypted)));
    // Sizes come from the database: a damaged one must not make the sum overflow.
    category.bytes = wrapping_add(category.bytes, row.size_plaintext);
    category.count += 1;
  }

  stats.total_bytes = directory_size(session.dir);
  return stats;
}

}  // namespace grix::files
