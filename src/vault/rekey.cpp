/*
 * Changes the vault's password by re-encrypting its contents under keys derived from the new
 * password and a new salt. `rekey_vault` writes new blobs and a new search index beside the old
 * files, switches the rows, salt and recovery material in one transaction, then removes the old
 * files and renews the MAC. A journal written before the first new file carries the new salt;
 * `finish_interrupted_password_change` compares it with the stored one to decide whether to finish
 * or undo. `Rekeyer` converts values and files and remembers the replaced ones, while
 * `UndoUnlessCommitted` runs the undo on early returns.
 */
#include "vault/rekey.h"

#include <cerrno>
#include <optional>

#include <nlohmann/json.hpp>

#include "crypto/blob_stream.h"
#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/posix_file.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/journal.h"
#include "vault/mac.h"
#include "vault/paths.h"
#include "vault/recovery.h"
#include "vault/unused_blobs.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

// Until the switch commits, leaving early (a failure) undoes the change as a crash would be undone.
class UndoUnlessCommitted {
 public:
  UndoUnlessCommitted(const fs::path& dir, const Journal& journal, const Report& report)
      : dir_(dir), journal_(journal), report_(report) {}
  UndoUnlessCommitted(const UndoUnlessCommitted&) = delete;
  UndoUnlessCommitted& operator=(const UndoUnlessCommitted&) = delete;
  // A destructor cannot return a status, so a failed undo is only reported. It runs after the
  // scope of an unfinished transaction has ended but while the connection of `rekey_vault` is
  // still open, and the recovery reads the committed salt through a connection of its own.
  ~UndoUnlessCommitted() {
    if (committed_) return;
    Status undone = finish_interrupted_password_change(dir_, journal_, report_);
    if (!undone.ok() && report_) report_("Failed to undo the password change: " + undone.message());
  }
  void committed() { committed_ = true; }

 private:
  const fs::path& dir_;
  const Journal& journal_;
  const Report& report_;
  bool committed_ = false;
};

class Rekeyer {
 public:
  Rekeyer(const crypto::KeySet& old_keys, const crypto::KeySet& new_keys, const FaultHook& fault)
      : old_keys_(old_keys), new_keys_(new_keys), fault_(fault) {}

  Status fault_at(std::string_view point) const { return fault_ ? fault_(point) : ok_status(); }

  // Decrypts under the old vault key (failing with `failure_text`) and encrypts under the new one.
  Result<Bytes> reencrypt(ByteView value, std::string_view failure_text) const {
    auto plain = crypto::decrypt_data(old_keys_.vault_key(), value);
    if (!plain.ok()) return make_error(std::string(failure_text));
    crypto::SecretBytes secret(std::move(plain).value());
    return crypto::encrypt_data(new_keys_.vault_key(), secret.view());
  }

  // Re-encrypts `old_path` (a path from checked_blob_path or checked_revision_path) into a new file
  // in its folder and returns the new blob id. The file goes through piece by piece, so a blob
  // larger than memory is re-keyed too; one whose tag fails (found at its end) fails with
  // `failure_text` and leaves no new file. A missing or unreadable old file fails with the OS error
  // text; a link swapped in since the check is refused, not followed.
  Result<std::string> rekey_blob_file(const fs::path& old_path, std::string_view failure_text) {
    GRIX_TRY_ASSIGN(UniqueFd old_file, open_for_reading(old_path, LastLink::kRefuse));
    std::string new_id = crypto::new_uuid_v4();
    GRIX_TRY_ASSIGN(NewFile new_file, NewFile::create(old_path.parent_path() / (new_id + ".bin")));
    GRIX_TRY_STATUS(crypto::reseal_stream(
        old_keys_.vault_key(), new_keys_.vault_key(),
        [&](std::span<std::uint8_t> out) { return read_fully(old_file.get(), out); },
        [&](ByteView piece) { return new_file.append(piece); }, failure_text));
    GRIX_TRY_STATUS(new_file.finish());
    // Recorded only once the new copy is finished. The old file stays untouched until after the
    // commit, since the rows still name it.
    old_blobs_.push_back(old_path);
    GRIX_TRY_STATUS(fault_at("blob-written"));
    return new_id;
  }

  const std::vector<fs::path>& old_blobs() const { return old_blobs_; }

 private:
  const crypto::KeySet& old_keys_;
  const crypto::KeySet& new_keys_;
  const FaultHook& fault_;
  // Files to delete after the commit; an undo does not use this list.
  std::vector<fs::path> old_blobs_;
};

Error missing_file() { return os_error(ENOENT); }

// The body or content file of a row, checked for links below the vault folder. An id that could
// not name a file of the vault counts as a missing file.
Result<fs::path> blob_file_of(const fs::path& dir, const std::string& blob_id) {
  if (!is_safe_id(blob_id)) return missing_file();
  return checked_blob_path(dir, blob_id);
}

std::vector<std::string> parse_tag_list(ByteView json_text) {
  std::vector<std::string> tags;
  // With exceptions off, invalid JSON yields a discarded value, which is no array and so ends as
  // an empty list on the next line.
  auto parsed = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (!parsed.is_array()) return {};
  for (const auto& item : parsed) {
    // One item of another type drops the whole list: ["a","b"] gives two tags, ["a",1] gives none.
    if (!item.is_string()) return {};
    tags.push_back(item.get<std::string>());
  }
  return tags;
}

// NULL and zero-length count alike as no value, so neither is handed to the cipher.
bool has_value(const std::optional<Bytes>& value) { return value && !value->empty(); }

// The first four fields come from the table; the others are filled while preparing and written in
// the switch. `new_tags` left unset writes NULL.
struct NoteRow {
  std::string id;
  Bytes title;
  std::string body_blob_id;
  std::optional<Bytes> tags;
  // prepared
  Bytes new_title;
  std::string new_body_blob_id;
  std::optional<Bytes> new_tags;
  std::string new_tag_hashes;
};

struct NamedRow {
  std::string id;
  Bytes name;
  Bytes new_name;
};

// A missing or zero-length `mime` leaves `new_mime` unset, while `new_tags` starts as a copy of
// `tags`.
struct AttachmentRow {
  std::string id;
  Bytes name;
  std::optional<Bytes> mime;
  std::string blob_id;
  std::optional<Bytes> tags;
  Bytes new_name;
  std::optional<Bytes> new_mime;
  std::string new_blob_id;
  std::optional<Bytes> new_tags;
};

struct TemplateRow {
  std::string id;
  Bytes name;
  Bytes description;
  std::string body_blob_id;
  Bytes new_name;
  Bytes new_description;
  std::string new_body_blob_id;
};

struct RevisionRow {
  std::int64_t id;
  std::optional<std::string> note_id;
  std::string blob_id;
  std::optional<std::string> new_blob_id;  // none: its file is missing, the row stays as it is
};

template <class Row, class ReadRow>
Result<std::vector<Row>> read_rows(db::Connection& conn, const char* sql, ReadRow read_row) {
  // The rows are collected in memory and the statement ends on return, so no read is still open on
  // the connection when the updates begin.
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare(sql));
  return db::collect_rows(stmt, read_row);
}

Result<std::vector<NamedRow>> read_named_rows(db::Connection& conn, const char* sql) {
  return read_rows<NamedRow>(conn, sql, [](const db::Statement& s) -> Result<NamedRow> {
    NamedRow row;
    GRIX_TRY_STATUS(s.read(row.id, row.name));
    return row;
  });
}

}  // namespace

// `old_keys` must be the keys the vault is sealed under now, or the first stored value fails to
// decrypt and the change is undone. Errors are returned up to the commit; after it the function
// reports failures and still returns the new words and keys.
Result<RekeyOutcome> rekey_vault(const fs::path& dir, const crypto::KeySet& old_keys, std::string_view new_password,
                                 const Env& env, const Report& report, const FaultHook& fault) {
  // ---- prepare ----
  Bytes salt = crypto::random_bytes(crypto::kSaltSize);
  crypto::KeySet new_keys;
  {
    // The inner scope ends the master key's life as soon as the key set has been derived from it.
    crypto::Key32 master = derive_master_key(new_password, crypto::SaltView(salt.data(), crypto::kSaltSize), env.kdf);
    new_keys = crypto::derive_key_set(master.span());
  }
  GRIX_TRY_ASSIGN(db::Connection conn, open_database(database_path(dir)));
  // Written before the first new file, so that a crash from here on is finished or undone.
  const Journal journal{std::string(kPasswordChangeOperation), "re-encrypt",
                        std::string(kRekeyIndexPrefix) + crypto::new_uuid_v4(), to_hex(salt)};
  // The hex salt ties the journal to this change: the stored salt equals it after the commit and
  // not before. The staging name is fixed here so that recovery can find the new index.
  GRIX_TRY_STATUS(begin_journal(dir, journal));
  // Armed after the journal is written; a failure before this point has made no new blob or index
  // to undo.
  UndoUnlessCommitted undo(dir, journal, report);
  Rekeyer rekeyer(old_keys, new_keys, fault);
  GRIX_TRY_ASSIGN(
      std::vector<NoteRow> notes,
      read_rows<NoteRow>(conn, "SELECT id, title_encrypted, body_blob_id, tags_encrypted FROM notes",
                         [](const db::Statement& s) -> Result<NoteRow> {
                           NoteRow row;
                           GRIX_TRY_STATUS(s.read(row.id, row.title, row.body_blob_id, row.tags));
                           return row;
                         }));
  for (NoteRow& note : notes) {
    GRIX_TRY_ASSIGN(note.new_title, rekeyer.reencrypt(note.title, "Failed to decrypt note title"));
    GRIX_TRY_ASSIGN(const fs::path body, blob_file_of(dir, note.body_blob_id));
    GRIX_TRY_ASSIGN(note.new_body_blob_id, rekeyer.rekey_blob_file(body, "Failed to decrypt note body"));
    // A note without tags gets an empty JSON list, so the column is not set to NULL.
    note.new_tag_hashes = "[]";
    if (has_value(note.tags)) {
      // `reencrypt` does not fit here, because the plain text is needed twice: to encrypt it again
      // and to hash the tags. The hashes depend on the index key, so the stored ones would not
      // match under the new key set.
      auto plain = crypto::decrypt_data(old_keys.vault_key(), *note.tags);
      if (!plain.ok()) return make_error("Failed to decrypt note tags");
      GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(new_keys.vault_key(), *plain));
      note.new_tags = std::move(encrypted);
      note.new_tag_hashes = crypto::tag_hashes_json(crypto::hash_tags(new_keys.index_key(), parse_tag_list(*plain)));
    }
  }

  GRIX_TRY_ASSIGN(std::vector<NamedRow> folders, read_named_rows(conn, "SELECT id, name_encrypted FROM folders"));
  for (NamedRow& folder : folders) {
    GRIX_TRY_ASSIGN(folder.new_name, rekeyer.reencrypt(folder.name, "Failed to decrypt folder name"));
  }

  GRIX_TRY_ASSIGN(std::vector<AttachmentRow> attachments,
                  read_rows<AttachmentRow>(
                      conn, "SELECT id, name_encrypted, mime_type_encrypted, blob_id, tags_encrypted FROM attachments",
                      [](const db::Statement& s) -> Result<AttachmentRow> {
                        AttachmentRow row;
                        GRIX_TRY_STATUS(s.read(row.id, row.name, row.mime, row.blob_id, row.tags));
                        return row;
                      }));
  for (AttachmentRow& attachment : attachments) {
    GRIX_TRY_ASSIGN(attachment.new_name, rekeyer.reencrypt(attachment.name, "Failed to decrypt attachment name"));
    if (has_value(attachment.mime)) {
      GRIX_TRY_ASSIGN(Bytes mime, rekeyer.reencrypt(*attachment.mime, "Failed to decrypt attachment mime type"));
      attachment.new_mime = std::move(mime);
    }
    GRIX_TRY_ASSIGN(const fs::path content, blob_file_of(dir, attachment.blob_id));
    GRIX_TRY_ASSIGN(attachment.new_blob_id, rekeyer.rekey_blob_file(content, "Failed to decrypt attachment file"));
    attachment.new_tags = attachment.tags;  // NULL and zero-length stay as they are
    if (has_value(attachment.tags)) {
      GRIX_TRY_ASSIGN(Bytes tags, rekeyer.reencrypt(*attachment.tags, "Failed to decrypt attachment tags"));
      attachment.new_tags = std::move(tags);
    }
  }

  GRIX_TRY_ASSIGN(std::vector<NamedRow> file_folders,
                  read_named_rows(conn, "SELECT id, name_encrypted FROM file_folders"));
  for (NamedRow& folder : file_folders) {
    GRIX_TRY_ASSIGN(folder.new_name, rekeyer.reencrypt(folder.name, "Failed to decrypt file folder name"));
  }

  GRIX_TRY_ASSIGN(
      std::vector<TemplateRow> templates,
      read_rows<TemplateRow>(conn,
                             "SELECT id, name_encrypted, description_encrypted, body_blob_id FROM note_templates",
                             [](const db::Statement& s) -> Result<TemplateRow> {
                               TemplateRow row;
                               GRIX_TRY_STATUS(s.read(row.id, row.name, row.description, row.body_blob_id));
                               return row;
                             }));
  for (TemplateRow& tmpl : templates) {
    GRIX_TRY_ASSIGN(tmpl.new_name, rekeyer.reencrypt(tmpl.name, "Failed to decrypt template name"));
    GRIX_TRY_ASSIGN(tmpl.new_description,
                    rekeyer.reencrypt(tmpl.description, "Failed to decrypt template description"));
    GRIX_TRY_ASSIGN(const fs::path body, blob_file_of(dir, tmpl.body_blob_id));
    GRIX_TRY_ASSIGN(tmpl.new_body_blob_id, rekeyer.rekey_blob_file(body, "Failed to decrypt template body"));
  }

  GRIX_TRY_ASSIGN(std::vector<RevisionRow> revisions,
                  read_rows<RevisionRow>(conn, "SELECT id, note_id, blob_id FROM revisions",
                                         [](const db::Statement& s) -> Result<RevisionRow> {
                                           RevisionRow row;
                                           GRIX_TRY_STATUS(s.read(row.id, row.note_id, row.blob_id));
                                           return row;
                                         }));
  for (RevisionRow& revision : revisions) {
    // A revision whose file is missing (or whose ids could not name a file of the vault) is skipped.
    if (!revision.note_id || !is_safe_id(*revision.note_id) || !is_safe_id(revision.blob_id)) continue;
    // A link on the way is refused even when what it points at is missing.
    GRIX_TRY_ASSIGN(const fs::path old_path, checked_revision_path(dir, *revision.note_id, revision.blob_id));
    // The row keeps its old blob id, because `new_blob_id` stays unset. A file that exists but
    // cannot be decrypted still fails the whole change.
    if (is_missing(old_path)) continue;
    GRIX_TRY_ASSIGN(std::string new_id, rekeyer.rekey_blob_file(old_path, "Failed to decrypt revision"));
    revision.new_blob_id = std::move(new_id);
  }

  std::optional<fs::path> new_index;
  const fs::path index_path = dir / kSearchIndexFile;
  if (!is_missing(index_path)) {
    GRIX_TRY_ASSIGN(Bytes old_index, read_file_inside(dir, index_path));
    GRIX_TRY_ASSIGN(Bytes index, rekeyer.reencrypt(old_index, "Failed to decrypt search index"));
    // A file cannot take part in the database transaction, so the new index waits under its
    // staging name and is renamed after the commit.
    new_index = dir / journal.staging;
    GRIX_TRY_STATUS(write_new_file(*new_index, index));
    GRIX_TRY_STATUS(rekeyer.fault_at("index-written"));
  }

  // Earlier words unwrap the old vault key, which opens nothing once the rows have switched, so a
  // password change has to issue a new phrase and seal the new key under it.
  GRIX_TRY_ASSIGN(crypto::RecoveryPhrase phrase, new_recovery_phrase());
  GRIX_TRY_ASSIGN(RecoveryMaterial recovery, make_recovery_material(new_keys.vault_key(), phrase, env.kdf));
  GRIX_TRY_ASSIGN(Bytes marker, crypto::encrypt_data(new_keys.vault_key(), as_bytes("grix-v1")));
  GRIX_TRY_STATUS(rekeyer.fault_at("before-commit"));

  // ---- switch: one transaction ----
  {
    // Encryption and file writes are done by now, so the transaction holds just row updates. A
    // failure inside it leaves the old rows, which still name the old files.
    GRIX_TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
    for (const NoteRow& note : notes) {
      GRIX_TRY_STATUS(conn.execute(
          "UPDATE notes SET title_encrypted = ?1, tags_encrypted = ?2, tag_hashes = ?3, body_blob_id = ?4 "
          "WHERE id = ?5",
          note.new_title, note.new_tags, note.new_tag_hashes, note.new_body_blob_id, note.id));
    }
    for (const NamedRow& folder : folders) {
      GRIX_TRY_STATUS(conn.execute("UPDATE folders SET name_encrypted = ?1 WHERE id = ?2", folder.new_name, folder.id));
    }
    for (const AttachmentRow& a : attachments) {
      GRIX_TRY_STATUS(conn.execute(
          "UPDATE attachments SET name_encrypted = ?1, mime_type_encrypted = ?2, blob_id = ?3, tags_encrypted = ?4 "
          "WHERE id = ?5",
          a.new_name, a.new_mime, a.new_blob_id, a.new_tags, a.id));
    }
    for (const NamedRow& folder : file_folders) {
      GRIX_TRY_STATUS(
          conn.execute("UPDATE file_folders SET name_encrypted = ?1 WHERE id = ?2", folder.new_name, folder.id));
    }
    for (const TemplateRow& t : templates) {
      GRIX_TRY_STATUS(conn.execute(
          "UPDATE note_templates SET name_encrypted = ?1, description_encrypted = ?2, body_blob_id = ?3 WHERE id = ?4",
          t.new_name, t.new_description, t.new_body_blob_id, t.id));
    }
    for (const RevisionRow& r : revisions) {
      if (r.new_blob_id) {
        GRIX_TRY_STATUS(conn.execute("UPDATE revisions SET blob_id = ?1 WHERE id = ?2", *r.new_blob_id, r.id));
      }
    }
    // Recovery reads this row to learn whether the commit happened, so it has to change in the
    // same transaction as the rest. A new salt beside old cipher text would give keys that do not
    // open it.
    GRIX_TRY_STATUS(conn.execute("UPDATE vault_meta SET value = ?1 WHERE key = 'argon2_salt'", salt));
    GRIX_TRY_STATUS(conn.execute("UPDATE vault_meta SET value = ?1 WHERE key = 'version'", marker));
    GRIX_TRY_STATUS(write_recovery_material(conn, recovery));
    GRIX_TRY_STATUS(rekeyer.fault_at("in-transaction"));
    GRIX_TRY_STATUS(tx.commit());
  }
  // Disarms the destructor, as the steps below do the clean-up themselves.
  undo.committed();

  // ---- clean up: the new password is in force; nothing here may hide the new words ----
  bool cleaned_up = true;
  // Runs one clean-up step after its fault point. A failure in either is reported and clears
  // `cleaned_up`, which keeps the journal, and the later steps still run.
  auto after_commit = [&](std::string_view point, const std::string& prefix, const auto& step) {
    Status status = rekeyer.fault_at(point);
    if (status.ok()) status = step();
    if (status.ok()) return;
    cleaned_up = false;
    if (report) report(prefix + status.message());
  };
  after_commit("remove-old-blobs", "Failed to remove a replaced blob file: ", [&]() -> Status {
    // Carries on past a failure and returns the first: if the second of three files cannot be
    // removed, the third is still tried and the second's error is reported.
    Status first;
    for (const fs::path& old : rekeyer.old_blobs()) {
      Status removed = remove_file_if_exists(old);
      if (!removed.ok() && first.ok()) first = removed;
    }
    return first;
  });
  if (new_index) {
    after_commit("install-index", "Failed to replace the search index: ", [&]() -> Status {
      std::error_code ec;
      // Source and target share a folder, so the rename replaces the old index in one step;
      // syncing the folder then makes the new name last through a power loss.
      fs::rename(*new_index, index_path, ec);
      if (ec) return os_error(ec.value());
      return sync_directory(dir);
    });
    // Gone after a successful rename. Otherwise the old index stays, which no longer opens: the
    // page rebuilds an unreadable index.
    (void)remove_file_if_exists(*new_index);
  }
  { db::Connection closing = std::move(conn); }  // closed before the MAC reads the final file
  // The MAC is made with the new integrity key over the final database, so it comes after the
  // commit.
  after_commit("write-mac", "Failed to write the database MAC: ",
               [&]() -> Status { return write_database_mac(dir, new_keys.integrity_key()); });
  // Kept after a failure: the next start or unlock removes what is left.
  if (cleaned_up) {
    if (Status removed = remove_journal(dir); !removed.ok() && report) {
      report("Failed to remove the journal of the password change: " + removed.message());
    }
  }

  return RekeyOutcome{phrase.words(), new_keys};
}

// Decides by the stored salt, not by how far the files got. It can run again after being cut
// short, because files already removed or renamed are no longer found and the journal goes last.
Status finish_interrupted_password_change(const fs::path& dir, const Journal& journal, const Report& report) {
  bool committed = false;
  BlobReferences references;
  {
    GRIX_TRY_ASSIGN(db::Connection conn, open_database(database_path(dir)));
    GRIX_TRY_ASSIGN(db::Statement salt, conn.prepare("SELECT value FROM vault_meta WHERE key = 'argon2_salt'"));
    // A missing salt row is an error: no file is removed and the journal stays.
    GRIX_TRY_STATUS(salt.step_row());
    GRIX_TRY_ASSIGN(Bytes salt_value, salt.get_blob(0));
    // The journal holds hex text, so the stored bytes are converted before comparing: a 16-byte
    // salt compares as 32 characters.
    committed = to_hex(salt_value) == journal.new_salt;
    // Swapped out rather than moved: GCC 12 mistakes the moved-from sets' inline buckets for heap
    // blocks in optimised builds (-Wfree-nonheap-object).
    auto read = read_blob_references(conn);
    // A failed read must stop the work: with an incomplete set, files still in use would count as
    // unreferenced and be deleted.
    if (!read.ok()) return read.error();
    references.files.swap(read->files);
    references.note_ids.swap(read->note_ids);
  }
  // Before the commit the unreferenced files are the new copies; after it, the replaced blobs.
  remove_unreferenced_blob_files(dir, references, report);
  const fs::path new_index = dir / journal.staging;
  std::error_code ec;
  // `symlink_status` does not follow links, so a link under the staging name goes to the removal
  // branch. So does an index already renamed by an earlier run, where the removal finds nothing
  // and succeeds.
  if (committed && fs::is_regular_file(fs::symlink_status(new_index, ec))) {
    fs::rename(new_index, dir / kSearchIndexFile, ec);
    if (ec && report) report("Failed to replace the search index: " + os_error_text(ec.value()));
  } else if (Status removed = remove_file_if_exists(new_index); !removed.ok() && report) {
    report("Failed to remove the new search index: " + removed.message());
  }
  return remove_journal(dir);
}

}  // namespace grix::vault
