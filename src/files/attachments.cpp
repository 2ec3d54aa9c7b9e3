#include "files/attachments.h"

#include "crypto/blob_stream.h"
#include "crypto/cipher.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "db/single_row.h"
#include "tags/tags.h"
#include "util/file_io.h"
#include "util/posix_file.h"
#include "util/replacement_file.h"
#include "util/user_files.h"
#include "util/utf8.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/env.h"
#include "vault/paths.h"

namespace grix::files {
namespace {

// Inserts the row of the blob file just written at `blob`; when the row cannot be stored the file
// is removed again, as no row will ever name it.
Result<Attachment> insert_or_remove_blob(db::Connection& conn, NewAttachment& attachment,
                                         const std::filesystem::path& blob) {
  if (Status inserted = insert_attachment_row(conn, attachment); !inserted.ok()) {
    (void)remove_file_if_exists(blob);
    return inserted.error();
  }
  return std::move(attachment.record);
}

// Encrypts `contents` into a new blob file and inserts the row; when the row cannot be inserted
// the blob file is removed again. The row's values are prepared (and the database opened) before
// anything is written, so no earlier failure leaves a file behind. The contents are sealed where
// they lie: a file that arrived in a request is encrypted inside the request's own buffer, so it is
// held once in memory, not twice.
Result<Attachment> store_new_attachment(const vault::Session& session, std::string_view name,
                                        std::string_view mime_type, FramedBytes contents,
                                        const std::optional<std::string>& folder_id,
                                        const vault::FileWriter& files) {
  const crypto::KeyView key = session.keys.vault_key();
  GRIX_TRY_ASSIGN(NewAttachment attachment,
                  prepare_attachment(key, name, mime_type, folder_id, EmptyMimeType::kZeroLength));
  attachment.record.size_plaintext = static_cast<std::int64_t>(contents.size());
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  const std::span<std::uint8_t> sealed = contents.frame(crypto::kNonceSize, crypto::kTagSize);
  GRIX_TRY_STATUS(crypto::encrypt_in_place(key, sealed));
  GRIX_TRY_ASSIGN(const auto path, vault::checked_blob_path(session.dir, attachment.blob_id));
  GRIX_TRY_STATUS(files.create(path, sealed));
  contents.release();
  return insert_or_remove_blob(conn, attachment, path);
}

// The row of the listing before anything is decrypted.
struct StoredAttachment {
  std::string id;
  Bytes name;
  std::optional<Bytes> mime_type;
  std::int64_t size_plaintext = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> folder_id;
  std::optional<Bytes> tags;
};

Result<StoredAttachment> read_listing_row(const db::Statement& stmt) {
  StoredAttachment row;
  std::string blob_id;  // read for its type only: never sent
  GRIX_TRY_STATUS(stmt.read(row.id, row.name, row.mime_type, blob_id, row.size_plaintext, row.created_at,
                            row.folder_id, row.tags));
  return row;
}

// An empty text for NULL, zero-length, undecryptable or non-UTF-8 values.
std::string decrypt_mime_type(crypto::KeyView key, const std::optional<Bytes>& stored) {
  if (!stored || stored->empty()) return {};
  auto plain = crypto::decrypt_data(key, *stored);
  if (!plain.ok()) return {};
  std::string text(as_text(*plain));
  if (!is_valid_utf8(text)) return {};
  return text;
}

// The blob file of attachment `file_id`. "Query returned no rows" for an unknown id.
Result<std::filesystem::path> attachment_blob_path(db::Connection& conn, const vault::Session& session,
                                                   const std::string& file_id) {
  GRIX_TRY_ASSIGN(db::Statement lookup, conn.prepare("SELECT blob_id FROM attachments WHERE id = ?1"));
  GRIX_TRY_ASSIGN(std::string blob_id, db::query_text_column(lookup, {file_id}));
  return vault::checked_blob_path(session.dir, blob_id);
}

}  // namespace

void write_json(json::Writer& out, const Attachment& attachment) {
  out.begin_object();
  out.member("id", attachment.id);
  out.member("name", attachment.name);
  out.member("mime_type", attachment.mime_type);
  out.member("size_plaintext", attachment.size_plaintext);
  out.member("created_at", attachment.created_at);
  out.member("folder_id", attachment.folder_id);
  out.member("tags", attachment.tags);
  out.end_object();
}

Result<NewAttachment> prepare_attachment(crypto::KeyView key, std::string_view name, std::string_view mime_type,
                                         const std::optional<std::string>& folder_id, EmptyMimeType empty_mime) {
  NewAttachment attachment;
  attachment.blob_id = crypto::new_uuid_v4();
  GRIX_TRY_ASSIGN(attachment.name_encrypted, crypto::encrypt_data(key, as_bytes(name)));
  if (!mime_type.empty() || empty_mime == EmptyMimeType::kEncrypted) {
    GRIX_TRY_ASSIGN(attachment.mime_type_encrypted, crypto::encrypt_data(key, as_bytes(mime_type)));
  }
  attachment.record.id = crypto::new_uuid_v4();
  attachment.record.name = std::string(name);
  attachment.record.mime_type = std::string(mime_type);
  attachment.record.created_at = vault::unix_now();
  attachment.record.folder_id = folder_id;
  return attachment;
}

Status insert_attachment_row(db::Connection& conn, const NewAttachment& attachment) {
  const Attachment& record = attachment.record;
  GRIX_TRY_STATUS(conn.execute(
      "INSERT INTO attachments (id, name_encrypted, mime_type_encrypted, blob_id, size_plaintext, created_at, "
      "folder_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      record.id, attachment.name_encrypted, attachment.mime_type_encrypted, attachment.blob_id, record.size_plaintext,
      record.created_at, record.folder_id));
  return ok_status();
}

Result<std::int64_t> write_blob_from(const vault::FileWriter& files, crypto::KeyView key, UserFileReader& source,
                                     const std::filesystem::path& path, StoreStep& failed) {
  failed = StoreStep::kWrite;
  GRIX_TRY_ASSIGN(NewFile blob, files.start_new(path));
  failed = StoreStep::kEncrypt;  // unless the source or the file says otherwise below
  auto size = crypto::seal_stream(
      key,
      [&](std::span<std::uint8_t> out) -> Result<std::size_t> {
        auto got = source.read(out);
        if (!got.ok()) failed = StoreStep::kRead;
        return got;
      },
      [&](ByteView piece) -> Status {
        Status written = blob.append(piece);
        if (!written.ok()) failed = StoreStep::kWrite;
        return written;
      });
  if (!size.ok()) return size.error();  // `blob` goes with what was written of it
  failed = StoreStep::kWrite;
  GRIX_TRY_STATUS(vault::FileWriter::finish_new(blob));
  return static_cast<std::int64_t>(*size);
}

Result<Attachment> attach_file(const vault::Session& session, const std::string& file_path, const std::string& name,
                               const std::string& mime_type, const std::optional<std::string>& folder_id,
                               const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(UserFileReader source, UserFileReader::open(file_path, crypto::kMaxPlaintextSize));
  const crypto::KeyView key = session.keys.vault_key();
  GRIX_TRY_ASSIGN(NewAttachment attachment,
                  prepare_attachment(key, name, mime_type, folder_id, EmptyMimeType::kZeroLength));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(const auto path, vault::checked_blob_path(session.dir, attachment.blob_id));
  StoreStep failed{};
  GRIX_TRY_ASSIGN(attachment.record.size_plaintext, write_blob_from(files, key, source, path, failed));
  return insert_or_remove_blob(conn, attachment, path);
}

Result<Attachment> attach_file_bytes(const vault::Session& session, const std::string& name,
                                     const std::string& mime_type, FramedBytes data,
                                     const std::optional<std::string>& folder_id, const vault::FileWriter& files) {
  return store_new_attachment(session, name, mime_type, std::move(data), folder_id, files);
}

Result<std::vector<Attachment>> list_all_attachments(const vault::Session& session) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT id, name_encrypted, mime_type_encrypted, blob_id, size_plaintext, created_at, "
                               "folder_id, tags_encrypted FROM attachments ORDER BY created_at DESC"));
  GRIX_TRY_ASSIGN(std::vector<StoredAttachment> rows, db::collect_rows(stmt, read_listing_row));
  const crypto::KeyView key = session.keys.vault_key();
  std::vector<Attachment> attachments;
  attachments.reserve(rows.size());
  for (StoredAttachment& row : rows) {
    Attachment attachment;
    attachment.id = std::move(row.id);
    attachment.name = vault::decrypt_display_text(key, row.name);
    attachment.mime_type = decrypt_mime_type(key, row.mime_type);
    attachment.size_plaintext = row.size_plaintext;
    attachment.created_at = row.created_at;
    attachment.folder_id = std::move(row.folder_id);
    attachment.tags = tags::decode_note_tags(key, row.tags);
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

Result<Bytes> get_attachment(const vault::Session& session, const std::string& file_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(std::filesystem::path path, attachment_blob_path(conn, session, file_id));
  GRIX_TRY_ASSIGN(Bytes sealed, read_file(path, LastLink::kRefuse));
  auto contents = crypto::decrypt_data(session.keys.vault_key(), sealed);
  if (!contents.ok()) return make_error(std::string(kAttachmentDecryptFailedText));
  return std::move(contents).value();
}

Status export_attachment(const vault::Session& session, const std::string& file_id, const std::string& dest_path) {
  GRIX_TRY_ASSIGN(std::filesystem::path destination, user_path(dest_path));
  GRIX_TRY_STATUS(refuse_destination_in_vault(destination, session.dir));
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(std::filesystem::path path, attachment_blob_path(conn, session, file_id));
  GRIX_TRY_ASSIGN(UniqueFd blob, open_for_reading(path, LastLink::kRefuse));
  GRIX_TRY_ASSIGN(ReplacementFile exported, ReplacementFile::create(destination, 0600));
  // Until the commit the plaintext is only in the new, unlinked (or hidden) file: dropping it on a
  // failure leaves the destination as it was.
  GRIX_TRY_STATUS(crypto::open_stream(
      session.keys.vault_key(), [&](std::span<std::uint8_t> out) { return read_fully(blob.get(), out); },
      [&](ByteView piece) { return write_all_to_fd(exported.fd(), piece); }, kAttachmentDecryptFailedText));
  return exported.commit();
}

Status update_attachment(const vault::Session& session, const std::string& file_id,
                         const std::optional<std::string>& name, const std::optional<std::string>& mime_type) {
  const crypto::KeyView key = session.keys.vault_key();
  std::optional<Bytes> name_encrypted;
  std::optional<Bytes> mime_encrypted;
  if (name) {
    GRIX_TRY_ASSIGN(name_encrypted, crypto::encrypt_data(key, as_bytes(*name)));
  }
  if (mime_type) {
    GRIX_TRY_ASSIGN(mime_encrypted, crypto::encrypt_data(key, as_bytes(*mime_type)));
  }
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  if (!name_encrypted && !mime_encrypted) return ok_status();
  // Both values change together or not at all.
  GRIX_TRY_ASSIGN(db::Transaction transaction, db::Transaction::begin(conn));
  if (name_encrypted) {
    GRIX_TRY_STATUS(conn.execute("UPDATE attachments SET name_encrypted = ?1 WHERE id = ?2", *name_encrypted, file_id));
  }
  if (mime_encrypted) {
    GRIX_TRY_STATUS(
        conn.execute("UPDATE attachments SET mime_type_encrypted = ?1 WHERE id = ?2", *mime_encrypted, file_id));
  }
  return transaction.commit();
}

Status move_attachment_to_folder(const vault::Session& session, const std::string& file_id,
                                 const std::optional<std::string>& folder_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(conn.execute("UPDATE attachments SET folder_id = ?1 WHERE id = ?2", folder_id, file_id));
  return ok_status();
}

Status delete_attachment(const vault::Session& session, const std::string& file_id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // A blob id that is missing or not a plain UUID names no file to remove.
  std::optional<std::filesystem::path> blob;
  if (auto path = attachment_blob_path(conn, session, file_id); path.ok()) blob = std::move(path).value();
  // The row goes first: a file that could not be removed is only an orphan, while a row left
  // pointing at a removed file would be a broken attachment.
  GRIX_TRY_STATUS(conn.execute("DELETE FROM attachments WHERE id = ?1", file_id));
  if (blob) (void)remove_file_if_exists(*blob);
  return ok_status();
}

}  // namespace grix::files
