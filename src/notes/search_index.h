// The search index. Searching happens in the page over plain text; the backend builds the entries
// from the encrypted notes, and keeps the page's whole index encrypted in "search_index.bin" (one
// EncryptedBlob of the saved text under the vault key, replaced atomically on every save).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.h"
#include "util/json_writer.h"
#include "util/result.h"
#include "vault/file_writer.h"
#include "vault/session.h"

namespace grix::notes {

inline constexpr std::string_view kSearchIndexDecryptFailedText = "failed to decrypt search index";
inline constexpr std::string_view kSearchIndexInvalidUtf8Text = "invalid utf8 in search index";

// One note's entry.
struct SearchEntry {
  std::string id;
  std::string title;      // "[encrypted]" / "[invalid utf8]" when unreadable
  std::string body_text;  // see body_text_of; empty when the body cannot be read
  std::vector<std::string> tags;  // empty when unreadable
};

// {"id","title","body_text","tags"}.
void write_json(json::Writer& out, const SearchEntry& entry);

// Reads dir/search_index.bin: none when it does not exist; the file system's text when it cannot be
// read; "failed to decrypt search index" or "invalid utf8 in search index" for a bad file.
Result<std::optional<std::string>> read_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key);

// read_search_index as the reply to the page: the saved text as one JSON string, or null when
// nothing was saved. Same errors.
Result<std::string> read_search_index_json(const std::filesystem::path& dir, crypto::KeyView vault_key);

// Encrypts `data` under `vault_key` and replaces dir/search_index.bin with it atomically.
Status write_search_index(const std::filesystem::path& dir, crypto::KeyView vault_key, std::string_view data,
                          const vault::FileWriter& files = vault::FileWriter());
// The same, encrypting inside `data` itself, which holds the encrypted form afterwards.
Status write_search_index_in_place(const std::filesystem::path& dir, crypto::KeyView vault_key, std::string& data,
                                   const vault::FileWriter& files = vault::FileWriter());

// ---- Commands ----

// `build_search_index`: one entry per note row, in the table's order, never skipping a row (an
// unreadable field degrades). Bodies are read, decrypted and parsed on all cores.
Result<std::vector<SearchEntry>> build_search_index(const vault::Session& session);
// The same as the reply's JSON text: the entries as one array. Each worker writes the JSON of its
// entries as it makes them; the reply is allocated once at its final size and filled in row order.
Result<std::string> build_search_index_json(const vault::Session& session);

// `save_search_index`: stores `data` (not inspected) encrypted. The index can be tens of megabytes,
// so it is encrypted where it lies instead of into a second buffer of its size: `data` holds the
// encrypted form afterwards, not the text.
Status save_search_index(const vault::Session& session, std::string& data,
                         const vault::FileWriter& files = vault::FileWriter());
// The same for a text the caller keeps (encrypted into a new buffer).
Status save_search_index(const vault::Session& session, std::string_view data,
                         const vault::FileWriter& files = vault::FileWriter());

// `load_search_index`: the saved text, or none before the first save.
Result<std::optional<std::string>> load_search_index(const vault::Session& session);
// The same as the reply's JSON text (a JSON string, or null).
Result<std::string> load_search_index_json(const vault::Session& session);

}  // namespace grix::notes
