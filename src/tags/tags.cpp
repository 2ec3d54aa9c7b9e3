/*
 * Stores tag lists as encrypted JSON and reads them back. Writing a note's tags encodes the list,
 * encrypts it and saves it with keyed hashes of the same tags; reading fetches the blob and passes
 * it through one strict decoder. The row and listing readers take a table name, so notes and
 * attachments share them. A single-row read reports a list it cannot decode, while a listing skips
 * it.
 */
#include "tags/tags.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "crypto/cipher.h"
#include "crypto/hmac.h"
#include "db/rows.h"
#include "db/single_row.h"
#include "util/unicode_text.h"
#include "vault/database.h"
#include "vault/env.h"

namespace grix::tags {
namespace {

using json = nlohmann::json;

// nlohmann's messages start with "[json.exception.<kind>.<n>] "; the rest is the description.
std::string without_exception_prefix(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    // "[json.exception.type_error.316] invalid" becomes "invalid": the 2 skips the bracket and the
    // blank. Text without that shape is returned whole.
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

Error invalid_json(std::string_view detail) {
  return make_error(std::string(kTagsInvalidJsonPrefix) + std::string(detail));
}

}  // namespace

Result<std::vector<std::string>> decrypt_tags(crypto::KeyView key, ByteView stored) {
  // Must precede decryption: a zero-length value means no tags, not a damaged ciphertext.
  if (stored.empty()) return std::vector<std::string>{};
  auto plaintext = crypto::decrypt_data(key, stored);
  if (!plaintext.ok()) return make_error(std::string(kTagsDecryptFailedText));
  std::string_view text = as_text(*plaintext);
  // Checked before parsing, so bad bytes get their own message instead of the JSON reader's.
  if (!unicode::is_valid_utf8(text)) return make_error(std::string(kTagsInvalidUtf8Text));
  // The reader takes a NUL byte for the end of the text, so "[...]" NUL "anything" would pass.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return invalid_json("unexpected NUL byte at offset " + std::to_string(nul));
  }
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& e) {
    return invalid_json(without_exception_prefix(e.what()));
  }
  // Valid JSON of another shape stops here: {"a":1} gives "invalid type: object, expected an array
  // of strings".
  if (!value.is_array()) {
    return invalid_json(std::string("invalid type: ") + value.type_name() + ", expected an array of strings");
  }
  std::vector<std::string> tags;
  tags.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto& element = value[i];
    // One wrong element fails the whole list; ["a",2] reports a number at element 1, counted from
    // zero.
    if (!element.is_string()) {
      return invalid_json(std::string("invalid type: ") + element.type_name() + " at element " + std::to_string(i) +
                          ", expected a string");
    }
    tags.push_back(std::move(element.get_ref<std::string&>()));
  }
  return tags;
}

std::vector<std::string> decode_note_tags(crypto::KeyView key, const std::optional<Bytes>& stored) {
  if (!stored || stored->empty()) return {};
  auto tags = decrypt_tags(key, *stored);
  // A list that cannot be read looks the same as no tags to the caller; use decrypt_tags where the
  // difference matters.
  if (!tags.ok()) return {};
  return std::move(tags).value();
}

Result<std::string> encode_tag_list(const std::vector<std::string>& tags) {
  try {
    // The -1 keeps the text on one line, false leaves non-ASCII characters unescaped, and strict
    // makes invalid UTF-8 throw instead of being replaced.
    return json(tags).dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return make_error(without_exception_prefix(e.what()));
  }
}

std::string tag_hashes_for(crypto::KeyView index_key, const std::vector<std::string>& tags) {
  return crypto::tag_hashes_json(crypto::hash_tags(index_key, tags));
}

Result<std::optional<Bytes>> query_tags_blob(db::Statement& stmt, std::initializer_list<std::string_view> params) {
  return db::query_optional_blob_column(stmt, params);
}

Result<std::vector<std::string>> read_row_tags(const vault::Session& session, std::string_view table,
                                               const std::string& id) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  // The table name is joined into the text because SQL parameters cannot stand for identifiers;
  // the id is bound as a parameter.
  GRIX_TRY_ASSIGN(db::Statement stmt,
                  conn.prepare("SELECT tags_encrypted FROM " + std::string(table) + " WHERE id = ?1"));
  GRIX_TRY_ASSIGN(std::optional<Bytes> stored, query_tags_blob(stmt, {id}));
  if (!stored || stored->empty()) return std::vector<std::string>{};
  return decrypt_tags(session.keys.vault_key(), *stored);
}

Result<std::vector<std::string>> list_distinct_tags(const vault::Session& session, std::string_view table) {
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_ASSIGN(db::Statement stmt, conn.prepare("SELECT tags_encrypted FROM " + std::string(table)));
  std::vector<Bytes> values;
  // The callback only collects the non-empty blobs; they are decrypted after the walk over the
  // rows has ended.
  GRIX_TRY_STATUS(db::for_each_row(stmt, [&](std::optional<Bytes> value) {
    if (value && !value->empty()) values.push_back(std::move(*value));
  }));
  std::set<std::string> distinct;  // std::string compares bytes as unsigned: UTF-8 byte order
  for (const Bytes& value : values) {
    auto tags = decrypt_tags(session.keys.vault_key(), value);
    // Only decoding faults are passed over; a database error above fails the whole call.
    if (!tags.ok()) continue;
    for (auto& tag : *tags) distinct.insert(std::move(tag));
  }
  return std::vector<std::string>(distinct.begin(), distinct.end());
}

Result<std::vector<std::string>> get_note_tags(const vault::Session& session, const std::string& id) {
  return read_row_tags(session, "notes", id);
}

Result<std::vector<std::string>> list_all_tags(const vault::Session& session) {
  return list_distinct_tags(session, "notes");
}

Status set_note_tags(const vault::Session& session, const std::string& id, const std::vector<std::string>& tags) {
  GRIX_TRY_ASSIGN(std::string list_json, encode_tag_list(tags));
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(session.keys.vault_key(), as_bytes(list_json)));
  // Hashes are made from the plain tags under the index key, not the vault key, and saved in the
  // same UPDATE as the encrypted list, so the two cannot drift apart.
  const std::string hashes = tag_hashes_for(session.keys.index_key(), tags);
  GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(session));
  GRIX_TRY_STATUS(conn.execute("UPDATE notes SET tags_encrypted = ?1, tag_hashes = ?2, updated_at = ?3 WHERE id = ?4",
                               encrypted, hashes, vault::unix_now(), id));
  return ok_status();
}

}  // namespace grix::tags
