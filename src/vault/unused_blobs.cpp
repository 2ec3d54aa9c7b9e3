/*
 * Finds blob files by comparing two views of the vault: the names the database holds and the names
 * present on disk. Both sides are reduced to the same relative text key, and a file is removed
 * only when its key is absent from the database's set. The references must therefore be read
 * completely before the first removal, since a missed row would make a file in use look unused.
 */
#include "vault/unused_blobs.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "db/rows.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

// A UUID of 36 characters plus the 4 of ".bin" makes 40, so the name can hold nothing besides
// these two parts.
bool is_blob_file_name(std::string_view name) {
  return name.size() == 40 && name.ends_with(".bin") && is_safe_id(name.substr(0, 36));
}

// Built as text with "/" and not as a path, because the sweep looks up exactly this form: "blobs/"
// + id + ".bin".
std::string blob_file_key(std::string_view blob_id) {
  return std::string(kBlobsDir) + "/" + std::string(blob_id) + ".bin";
}

std::string revision_folder_key(std::string_view note_id) {
  return std::string(kBlobsDir) + "/" + std::string(kRevisionsDir) + "/" + std::string(note_id);
}

// Names of the entries of `folder`, below the vault folder `dir`, that are, without following
// links, of the kind asked for. None when a part of `folder` below `dir` is a link: what it leads
// to is not the vault's.
std::vector<std::string> entries_of(const fs::path& dir, const fs::path& folder, bool folders) {
  // The list is complete before the caller removes anything, so no folder is changed while it is
  // being iterated. An error in opening or advancing ends the walk with the names found so far,
  // which can only leave files behind.
  std::vector<std::string> names;
  std::error_code ec;
  if (!refuse_links_inside(dir, folder).ok() || !fs::is_directory(fs::symlink_status(folder, ec))) return names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // If the kind of an entry cannot be read, the entry is skipped. A successful increment clears
    // the error again, so the walk goes on.
    const fs::file_status status = it->symlink_status(ec);
    if (!ec && (folders ? fs::is_directory(status) : fs::is_regular_file(status))) {
      names.push_back(it->path().filename().string());
    }
  }
  return names;
}

}  // namespace

// Any failing query returns its error and drops the partial set, which would be dangerous to act
// on.
Result<BlobReferences> read_blob_references(db::Connection& conn) {
  BlobReferences references;
  for (const char* sql : {"SELECT body_blob_id FROM notes", "SELECT body_blob_id FROM note_templates",
                          "SELECT blob_id FROM attachments", "SELECT blob_id FROM files"}) {
    GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(sql));
    GRIX_TRY_STATUS(db::for_each_row(stmt, [&](const std::optional<std::string>& id) {
      // A null column arrives as an empty optional and adds nothing; duplicate ids collapse in the
      // set.
      if (id && is_safe_id(*id)) references.files.insert(blob_file_key(*id));
    }));
  }
  {
    GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT note_id, blob_id FROM revisions"));
    GRIX_TRY_STATUS(db::for_each_row(
        stmt, [&](const std::optional<std::string>& note_id, const std::optional<std::string>& blob_id) {
          if (note_id && blob_id && is_safe_id(*note_id) && is_safe_id(*blob_id)) {
            // The key includes the note's folder, so a blob id listed for one note does not keep a
            // file of the same name under another.
            references.files.insert(revision_folder_key(*note_id) + "/" + *blob_id + ".bin");
          }
        }));
  }
  // Read from the notes themselves, not from their revisions, so that a note without revisions
  // still keeps its folder.
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT id FROM notes"));
  GRIX_TRY_STATUS(db::for_each_row(stmt, [&](const std::optional<std::string>& id) {
    if (id && is_safe_id(*id)) references.note_ids.insert(*id);
  }));
  return references;
}

void remove_unreferenced_blob_files(const fs::path& dir, const BlobReferences& references, const Report& report) {
  auto sweep = [&](const fs::path& folder, const std::string& relative_folder) {
    for (const std::string& name : entries_of(dir, folder, false)) {
      // The name test comes first: a file of any other form stays even though no row names it.
      if (!is_blob_file_name(name) || references.files.count(relative_folder + "/" + name) != 0) continue;
      // A failure is reported and the loop moves on, so one stubborn file does not keep the rest
      // from being removed.
      if (Status removed = remove_file_if_exists(folder / name); !removed.ok() && report) {
        report("Failed to remove a blob file the vault no longer uses: " + removed.message());
      }
    }
  };
  const fs::path blobs = blobs_dir(dir);
  sweep(blobs, std::string(kBlobsDir));
  const fs::path revisions = blobs / kRevisionsDir;
  for (const std::string& note_id : entries_of(dir, revisions, true)) {
    if (!is_safe_id(note_id)) continue;
    const fs::path folder = revisions / note_id;
    // Must run before the rmdir below, which succeeds only once the unreferenced files are gone. A
    // folder that still holds anything is left without a report: POSIX lets rmdir answer ENOTEMPTY
    // or EEXIST for that, and ENOENT means it has already gone.
    sweep(folder, revision_folder_key(note_id));
    // rmdir(2) removes only an empty folder, and never what a link swapped in since points at.
    if (references.note_ids.count(note_id) == 0 && ::rmdir(folder.c_str()) != 0 && errno != ENOTEMPTY &&
        errno != EEXIST && errno != ENOENT && report) {
      report("Failed to remove the revision folder of a deleted note: " + os_error_text(errno));
    }
  }
}

Status remove_unused_blob_files(const fs::path& dir, const Report& report) {
  BlobReferences references;
  {
    // The connection lives only in this block; the sets are carried out of it, and the removal
    // works from them alone.
    GRIX_TRY_ASSIGN(db::Connection conn, open_database(database_path(dir)));
    // Swapped out rather than moved: GCC 12 mistakes the moved-from sets' inline buckets for heap
    // blocks in optimised builds (-Wfree-nonheap-object).
    auto read = read_blob_references(conn);
    if (!read.ok()) return read.error();
    references.files.swap(read->files);
    references.note_ids.swap(read->note_ids);
  }
  remove_unreferenced_blob_files(dir, references, report);
  return ok_status();
}

}  // namespace grix::vault
