/*
 * Builds the list of searchable notes from the vault and keeps an encrypted index file in the
 * vault folder. Building reads the encrypted rows from the database first, then decrypts titles,
 * bodies and tags on several threads, and writes nothing. Saving and loading are separate: they
 * treat the index as opaque text supplied by the caller, encrypt or decrypt it under the vault
 * key, and do not compare it with the notes.
 */
#include "commands/search.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/body_text.h"
#include "commands/tags.h"
#include "crypto/cipher.h"
#include "db/sqlite.h"
#include "util/file_io.h"
#include "util/unicode_text.h"
#include "vault/blob_files.h"
#include "vault/database.h"
#include "vault/display_text.h"
#include "vault/paths.h"

namespace grix::commands {
namespace {

std::filesystem::path index_path(const std::filesystem::path& dir) { return dir / vault::kSearchIndexFile; }

struct NoteRow {
  std::string id;
  Bytes title;
  std::string body_blob_id;
  std::optional<Bytes> tags;
};

// The body text of one note; empty when its file cannot be read, decrypted or decoded.
std::string read_body_text(const std::filesystem::path& dir, crypto::KeyView key, std::string_view body_blob_id) {
  // The id passes through checked_blob_path before it becomes a file name. Each failure from here
  // on gives an empty body instead of an error, so one damaged note cannot stop the whole index
  // and can still be found by its title or tags.
  auto path = vault::checked_blob_path(dir, body_blob_id);
  if (!path.ok()) return {};
  auto stored = read_file(*path);
  if (!stored.ok()) return {};
  auto plaintext = crypto::decrypt_data(key, *stored);
  if (!plaintext.ok()) return {};
  std::string_view body = as_text(*plaintext);
  if (!unicode::is_valid_utf8(body)) return {};
  return body_text_of(body);
}

// Uses the row up: its id is moved out, so a row may be turned into an entry only once.
SearchEntry make_entry(const std::filesystem::path& dir, crypto::KeyView key, NoteRow& row) {
  SearchEntry entry;
  entry.title = vault::decrypt_display_text(key, row.title);
  entry.body_text = read_body_text(dir, key, row.body_blob_id);
  entry.tags = decode_note_tags(key, row.tags);
  entry.id = std::move(row.id);
  return entry;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const SearchEntry& entry) {
  out = nlohmann::ordered_json::object();
  out["id"] = entry.id;
  out["title"] = entry.title;
  out["body_text"] = entry.body_text;
  out["tags"] = entry.tags;
}

Result<std::optional<std::string>> read_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key) {
  const auto path = index_path(dir);
  // No file, or none that can be looked at: nothing was saved yet.
  std::error_code ec;
  // A missing file may show up as an error code or as a not-found status, and the test below takes
  // both as "no index". Once the file is known to exist, a failed read or decryption is an error
  // instead.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::optional<std::string>();
  GRIX_TRY_ASSIGN(Bytes stored, read_file(path));
  auto plaintext = crypto::decrypt_data(vault_key, stored);
  if (!plaintext.ok()) return make_error(std::string(kSearchIndexDecryptFailedText));
  std::string_view text = as_text(*plaintext);
  if (!unicode::is_valid_utf8(text)) return make_error(std::string(kSearchIndexInvalidUtf8Text));
  return std::optional<std::string>(std::string(text));
}

Status write_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key, std::string_view data,
                          const vault::FileWriter& files) {
  GRIX_TRY_ASSIGN(Bytes encrypted, crypto::encrypt_data(vault_key, as_bytes(data)));
  return files.replace(index_path(dir), encrypted);
}

Result<std::vector<SearchEntry>> build_search_index(const vault::Session& session) {
  std::vector<NoteRow> rows;
  {
    // The inner block closes the statement and the connection before the slow decryption starts;
    // the workers need only the copied rows.
    GRIX_TRY_ASSIGN(db::Connection conn, vault::open_database(vault::database_path(session.dir)));
    GRIX_TRY_ASSIGN(db::Statement stmt,
                    conn.prepare("SELECT id, title_encrypted, body_blob_id, tags_encrypted FROM notes"));
    for (;;) {
      GRIX_TRY_ASSIGN(bool has_row, stmt.step());
      if (!has_row) break;
      NoteRow row;
      GRIX_TRY_ASSIGN(row.id, stmt.get_text(0));
      GRIX_TRY_ASSIGN(row.title, stmt.get_blob(1));
      GRIX_TRY_ASSIGN(row.body_blob_id, stmt.get_text(2));
      GRIX_TRY_ASSIGN(row.tags, stmt.get_optional_blob(3));
      rows.push_back(std::move(row));
    }
  }

  // Each note is independent: the workers take the next unclaimed row until none is left, and
  // each entry lands in its row's place, so the order stays the table's.
  std::vector<SearchEntry> entries(rows.size());
  const crypto::KeyView key = session.keys.vault_key();
  // fetch_add gives each index to one worker only, so no two threads touch the same row or entry.
  // Relaxed order is enough because the counter guards no other data; joining the threads is what
  // makes their entries visible here.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < rows.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      entries[i] = make_entry(session.dir, key, rows[i]);
    }
  };
  // hardware_concurrency may return 0, hence the lower bound of 1. With 8 hardware threads and 3
  // rows there are 3 workers: two new threads and the calling one. With no rows the count is 0, no
  // thread starts and work() returns at once.
  const std::size_t workers =
      std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()), rows.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }  // joined here
  return entries;
}

Status save_search_index(const vault::Session& session, const std::string& data, const vault::FileWriter& files) {
  return write_search_index(session.dir, session.keys.vault_key(), data, files);
}

Result<std::optional<std::string>> load_search_index(const vault::Session& session) {
  return read_search_index(session.dir, session.keys.vault_key());
}

}  // namespace grix::commands
