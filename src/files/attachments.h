// Attachments: the user's files, each one row of `attachments` and one blob file.
//
// A blob file (blobs/{blob_id}.bin) holds one EncryptedBlob of the whole file under the vault key,
// written once and never rewritten. The row holds the encrypted name, MIME type (NULL, a
// zero-length value for an empty type given when attaching, or an EncryptedBlob) and tag list, the
// plaintext size, the time of attaching and the file folder. The blob id never leaves the backend.
//
// Files of the disk are written before the rows that name them and removed after those rows are
// gone: a blob whose row could not be stored is removed again, so no failure leaves an orphan, and
// no row ever names a file that was already removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/bytes.h"
#include "util/framed_bytes.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "util/user_files.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::files {

inline constexpr std::string_view kAttachmentDecryptFailedText = "failed to decrypt attachment";

// The record sent to the page.
struct Attachment {
  std::string id;
  std::string name;       // "[encrypted]" / "[invalid utf8]" in a listing when unreadable
  std::string mime_type;  // "" when there is none or it is unreadable
  std::int64_t size_plaintext = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> folder_id;
  std::vector<std::string> tags;  // [] when there are none or they are unreadable
};

// {"id","name","mime_type","size_plaintext","created_at","folder_id","tags"}; folder_id null when
// the attachment is in no folder.
void write_json(json::Writer& out, const Attachment& attachment);

// How an empty MIME type is stored.
enum class EmptyMimeType {
  kZeroLength,  // as attach_file and attach_file_bytes store it: a zero-length value
  kEncrypted,   // encrypted like any other text (update_attachment)
};

// A new attachment with fresh ids (the blob id drawn first) and its name and MIME type encrypted
// under the vault key, ready to be stored. `record` is what the page receives (tags []).
struct NewAttachment {
  Attachment record;
  std::string blob_id;
  Bytes name_encrypted;
  Bytes mime_type_encrypted;
};

// Draws the ids and encrypts the values; created_at is now. The size is set once the contents are
// written. Error: the cipher's text.
Result<NewAttachment> prepare_attachment(crypto::KeyView key, std::string_view name, std::string_view mime_type,
                                         const std::optional<std::string>& folder_id, EmptyMimeType empty_mime);

// Inserts the row of `attachment` (tags NULL). Errors: the database's text ("FOREIGN KEY
// constraint failed" when the folder does not exist).
Status insert_attachment_row(db::Connection& conn, const NewAttachment& attachment);

// The step at which storing a file of the disk failed.
enum class StoreStep { kRead, kEncrypt, kWrite };

// Encrypts what `source` reads into the new blob file `path` under `key`, piece by piece, so that
// memory does not grow with the file, and syncs it with its folder; returns the plaintext's size.
// The blob is the one EncryptedBlob of the whole file that decrypt_data opens. A failure leaves no
// file behind and sets `failed` to its step. Errors: those of the source, the cipher's, the file
// system's.
Result<std::int64_t> write_blob_from(const vault::FileWriter& files, crypto::KeyView key, UserFileReader& source,
                                     const std::filesystem::path& path, StoreStep& failed);

// `attach_file`: reads the file at `file_path` (a regular file, read without blocking, one of
// /proc or /sys to its end although it says it is empty: see UserFileReader in util/user_files.h)
// through write_blob_from and stores it as a new attachment named `name` with `mime_type` (both
// stored as given; an empty MIME type as a zero-length value) in `folder_id` (no folder when
// absent). Errors: "path contains a NUL character", "not a regular file", "file too large: more
// than {n} bytes" (the most the cipher takes), the file system's text (also of a read that
// fails), the cipher's, the database's ("FOREIGN KEY constraint failed" for an unknown folder).
// After any failure no blob file and no row is left behind.
Result<Attachment> attach_file(const vault::Session& session, const std::string& file_path, const std::string& name,
                               const std::string& mime_type, const std::optional<std::string>& folder_id,
                               const vault::FileWriter& files = vault::FileWriter());

// `attach_file_bytes`: as attach_file with the contents given. `data` is consumed: the contents
// are sealed where they lie (see FramedBytes) and released once written.
Result<Attachment> attach_file_bytes(const vault::Session& session, const std::string& name,
                                     const std::string& mime_type, FramedBytes data,
                                     const std::optional<std::string>& folder_id,
                                     const vault::FileWriter& files = vault::FileWriter());

// `list_all_attachments`: every attachment, newest `created_at` first. An unreadable name, MIME
// type or tag list degrades (see Attachment); a row that cannot be read fails the listing. Opens
// no blob file.
Result<std::vector<Attachment>> list_all_attachments(const vault::Session& session);

// `get_attachment`: the decrypted contents. Errors: "Query returned no rows" (unknown id), the
// file system's text, "failed to decrypt attachment" (whatever the cipher's reason).
Result<Bytes> get_attachment(const vault::Session& session, const std::string& file_id);

// `export_attachment`: writes the decrypted contents to `dest_path`, replacing a file there
// atomically (a failure or a kill leaves the earlier file as it was and no temporary file; a link
// or named pipe there is replaced, never written through or waited on). The contents are decrypted
// piece by piece into the new file beside the destination, which takes its place only once the
// tag has accepted them all: memory does not grow with the file, and contents that fail their
// check never appear at the destination. The folder must exist. Errors: "path contains a NUL
// character", "cannot write inside the vault folder" (checked before anything is decrypted), those
// of get_attachment and the file system's text.
Status export_attachment(const vault::Session& session, const std::string& file_id, const std::string& dest_path);

// `update_attachment`: sets the name and/or the MIME type (an empty one stored encrypted), in one
// transaction. Neither given, or an unknown id: nothing changes, success.
Status update_attachment(const vault::Session& session, const std::string& file_id,
                         const std::optional<std::string>& name, const std::optional<std::string>& mime_type);

// `move_attachment_to_folder`: sets the folder (none when absent). An unknown attachment id
// changes nothing; an unknown folder fails with "FOREIGN KEY constraint failed".
Status move_attachment_to_folder(const vault::Session& session, const std::string& file_id,
                                 const std::optional<std::string>& folder_id);

// `delete_attachment`: deletes the row, then removes its blob file (a failure to remove it is
// ignored). An unknown id succeeds.
Status delete_attachment(const vault::Session& session, const std::string& file_id);

}  // namespace grix::files
