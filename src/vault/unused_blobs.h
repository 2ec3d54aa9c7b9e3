// Blob files that no row of the database names. A kill leaves one between writing a blob and
// committing the row that names it (attaching a file, creating a note or template, saving one,
// capturing or restoring a revision), or between committing a row's deletion or switch to a new
// blob and removing the file it named (deleting a note, an attachment, a template or a revision,
// saving a note or template). Nothing reads such a file again, yet it would take room for ever and
// travel in every backup; and a password change relies on the same removal to finish or undo itself.
//
// Candidates are only regular files named "<lowercase UUID>.bin" directly in "blobs" and in the
// revision folders "blobs/revisions/<lowercase UUID>"; nothing is followed through a symbolic link
// and everything else (other names, folders, links) stays. A revision folder whose note no longer
// exists is removed too, once it is empty.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

#include "db/sqlite.h"
#include "util/result.h"
#include "vault/journal.h"

namespace grix::vault {

// What the database names: blob files as paths relative to the vault folder ("blobs/<id>.bin",
// "blobs/revisions/<note id>/<id>.bin"), and the ids of the notes that exist. Ids that could not
// name a file of the vault (not a lowercase UUID) are left out.
struct BlobReferences {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> note_ids;
};

// Reads every column that names a blob: note and template bodies, attachment contents, the unused
// `files` table, and revisions. Errors: the database's text.
Result<BlobReferences> read_blob_references(db::Connection& conn);

// Removes the candidates (above) of the vault folder `dir` that `references` does not name, then
// the empty revision folders of notes it does not name. Failures to remove go to `report`.
void remove_unreferenced_blob_files(const std::filesystem::path& dir, const BlobReferences& references,
                                    const Report& report);

// read_blob_references on the vault's database, then remove_unreferenced_blob_files. The caller
// must be sure that no blob is being written meanwhile whose row is still to come. Errors: the
// database cannot be opened or read; nothing is removed then.
Status remove_unused_blob_files(const std::filesystem::path& dir, const Report& report);

}  // namespace grix::vault
