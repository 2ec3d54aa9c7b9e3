// How the vault's storage is used, for the page's storage meter. Only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/json_writer.h"
#include "util/result.h"
#include "vault/session.h"

namespace grix::files {

struct CategoryStats {
  std::int64_t bytes = 0;  // sum of size_plaintext
  std::int64_t count = 0;
};

struct StorageStats {
  std::int64_t total_bytes = 0;        // everything below the vault folder
  std::int64_t notes_bytes = 0;        // blob files of note bodies, as they lie on disk
  std::int64_t attachments_bytes = 0;  // blob files of attachments, as they lie on disk
  std::int64_t db_bytes = 0;
  std::int64_t notes_count = 0;
  std::int64_t attachments_count = 0;
  CategoryStats images;
  CategoryStats videos;
  CategoryStats audio;
  CategoryStats documents;
  CategoryStats other_files;
};

// {"bytes","count"}.
void write_json(json::Writer& out, const CategoryStats& stats);
// {"total_bytes","notes_bytes","attachments_bytes","db_bytes","notes_count","attachments_count",
//  "images","videos","audio","documents","other_files"}.
void write_json(json::Writer& out, const StorageStats& stats);

enum class StorageCategory { kImages, kVideos, kAudio, kDocuments, kOtherFiles };

// The category of a MIME type that is already lower-cased: "image/...", "video/...", "audio/...";
// documents are exactly "text/plain", "text/markdown", "application/pdf", "application/json" and
// everything beginning "application/ms" or "application/vnd"; the rest (the empty type too) is
// other files.
StorageCategory storage_category_for_mime(std::string_view mime_type);

// The bytes of every regular file at or below `path`. `path` itself may be a link to a folder;
// below it no link is followed and no folder is counted twice on one branch (bind-mount loops), so
// the walk always ends. What cannot be read counts 0.
std::int64_t directory_size(const std::filesystem::path& path);

// `get_storage_stats`. Counts that fail read 0, and so do unreadable sizes; an undecryptable MIME
// type counts as other files. Errors: the database cannot be opened, or a blob-id or MIME query
// cannot be prepared or read.
Result<StorageStats> get_storage_stats(const vault::Session& session);

}  // namespace grix::files
