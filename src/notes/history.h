// Revisions: byte-for-byte snapshots of a note's encrypted body file, at most 30 per note.
//
// A revision file lies at blobs/revisions/{note_id}/{blob_id}.bin; its row in `revisions` names it.
// Rows go before files: pruning and deletion delete the row first and then the file, so a failure
// never leaves a row that points at nothing. Revisions of one second are ordered by their id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::notes {

inline constexpr std::int64_t kMaxRevisionsPerNote = 30;
inline constexpr std::string_view kRevisionDecryptFailedText = "failed to decrypt revision body";

// One element of `list_revisions`.
struct RevisionInfo {
  std::int64_t id = 0;
  std::string note_id;
  std::int64_t created_at = 0;
  std::int64_t size = 0;  // bytes of this revision's own file; 0 when it cannot be read
};

// {"id","note_id","created_at","size"}.
void write_json(json::Writer& out, const RevisionInfo& revision);

// Keeps the newest 30 revisions of `note_id`: deletes the rows of the oldest (by `created_at`, then
// id), each row before its file. A failed row deletion stops the prune with its text; files that
// cannot be removed are ignored.
Status prune_note_revisions(db::Connection& conn, std::string_view note_id, const std::filesystem::path& dir);

// ---- One function per command ----

// `capture_revision`: copies the note's body file into a new revision, then prunes. "Query
// returned no rows" for an unknown note; the file system's text when the body cannot be read (then
// nothing is written). A revision whose row cannot be inserted leaves no file.
Status capture_revision(const vault::Session& session, const std::string& note_id,
                        const vault::FileWriter& files = vault::FileWriter());

// `list_revisions`: the note's revisions, newest first (ties: higher id first). [] for an unknown note.
Result<std::vector<RevisionInfo>> list_revisions(const vault::Session& session, const std::string& note_id);

// `get_revision`: the decrypted body of a revision ("[invalid utf8]" when it is not UTF-8).
// "failed to decrypt revision body" when it does not decrypt under the vault key.
Result<std::string> get_revision(const vault::Session& session, std::int64_t revision_id);

// `restore_revision`: makes a revision the note's body. Reads the revision first, keeps the current
// body as a new revision (skipped when the body file is missing), writes the restored body to a
// new blob file, switches the note's row to it and to a new `updated_at` in one statement, removes
// the old body file, and only then prunes, so pruning can never take away what is being restored.
// A failure of that last prune is returned, though the restore has then taken place.
Status restore_revision(const vault::Session& session, std::int64_t revision_id,
                        const vault::FileWriter& files = vault::FileWriter());

// `delete_revision`: deletes the row, then removes the file (a missing file is fine).
// "Query returned no rows" for an unknown id.
Status delete_revision(const vault::Session& session, std::int64_t revision_id);

// `prune_revisions`: prune_note_revisions on its own.
Status prune_revisions(const vault::Session& session, const std::string& note_id);

}  // namespace grix::notes
