// Notes: the rows of `notes` and their encrypted body blob files.
//
// A note's body blob file (blobs/{body_blob_id}.bin) holds one EncryptedBlob of the body text under
// the vault key. A save writes the new body to a new blob file and switches the row to it, so a
// crash or a full disk leaves the old note or the new one, never a torn body or a new body under
// the old title. Nothing outside the row relies on the blob's name: every reader looks it up there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::notes {

inline constexpr std::string_view kNoteTitleDecryptFailedText = "failed to decrypt note title";
inline constexpr std::string_view kNoteBodyDecryptFailedText = "failed to decrypt note body";
inline constexpr std::string_view kExportPathEmptyText = "export path is empty";

// One element of `list_notes`.
struct NoteSummary {
  std::string id;
  std::string title;  // "[encrypted]" / "[invalid utf8]" when unreadable
  std::optional<std::string> folder_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::vector<std::string> tags;  // empty when unreadable
  bool pinned = false;
};

// The result of `get_note`.
struct Note {
  std::string id;
  std::string title;
  std::string body;  // "[invalid utf8]" when the decrypted body is not UTF-8
  std::optional<std::string> folder_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::vector<std::string> tags;
  bool pinned = false;
};

// {"id","title","folder_id","created_at","updated_at","tags","pinned"}; folder_id null when unfiled.
void write_json(json::Writer& out, const NoteSummary& note);
// {"id","title","body","folder_id","created_at","updated_at","tags","pinned"}.
void write_json(json::Writer& out, const Note& note);


// ---- One function per command ----

// `list_notes`: every note, newest `updated_at` first. An unreadable title or tag list degrades to
// a placeholder; only a row that cannot be read fails the listing. Reads no body file.
Result<std::vector<NoteSummary>> list_notes(const vault::Session& session);

// `create_note`: a new note with a fresh id and body blob; absent or empty `tags` store the
// zero-length value. Returns the id. When the row cannot be inserted (for example "FOREIGN KEY
// constraint failed" for an unknown folder) the body file just written is removed again.
Result<std::string> create_note(const vault::Session& session, const std::string& title, const std::string& body,
                                const std::optional<std::string>& folder_id,
                                const std::optional<std::vector<std::string>>& tags,
                                const vault::FileWriter& files = vault::FileWriter());

// `get_note`: the note with decrypted title, body and tags. Fails with "Query returned no rows",
// "failed to decrypt note title", "failed to decrypt note body" or the file system's text.
Result<Note> get_note(const vault::Session& session, const std::string& id);

// `update_note`: the editor's save. Writes the body to a new blob file, then sets the body blob
// id, the title, `updated_at`, `folder_id` (absent = unfiled) and `revision_count + 1` in one
// statement, then removes the old body file: a failure or a kill anywhere leaves the note wholly
// as it was or wholly saved. After a failure the new file is removed again.
Status update_note(const vault::Session& session, const std::string& id, const std::string& title,
                   const std::string& body, const std::optional<std::string>& folder_id,
                   const vault::FileWriter& files = vault::FileWriter());

// `update_note_title`: sets the title and `updated_at`. An unknown id changes nothing.
Status update_note_title(const vault::Session& session, const std::string& id, const std::string& title);

// `delete_note`: deletes the row (its revision rows go by the cascade), then removes the body file
// and the note's revision folder; failures to remove files are ignored. An unknown id succeeds.
Status delete_note(const vault::Session& session, const std::string& id);

// `move_note_to_folder`: sets `folder_id` (absent = unfiled) and `updated_at`.
Status move_note_to_folder(const vault::Session& session, const std::string& id,
                           const std::optional<std::string>& folder_id);

// `set_note_pinned`: sets the pin flag; `updated_at` stays.
Status set_note_pinned(const vault::Session& session, const std::string& id, bool pinned);

// `write_export_file`: writes `contents` to `path` (replaced atomically, never written through a
// link nor waited on at a named pipe; a kill leaves the earlier file whole and no temporary file),
// creating missing parent folders. Needs no vault: `vault_dir`
// is only the folder that must not receive the file. A path that is empty or white space only
// fails with "export path is empty"; the path is used untrimmed. Errors also: "path contains a NUL
// character", "cannot write inside the vault folder", the file system's text.
Status write_export_file(const std::string& path, const std::string& contents,
                         const std::filesystem::path& vault_dir);

}  // namespace grix::notes
