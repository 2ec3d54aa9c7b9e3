// Tag lists of notes and attachments: how a list is stored, the two decoders, and the note tag
// operations (attachment tags: tags/file_tags.h).
//
// Stored forms of a tag list (column `tags_encrypted`): NULL or a zero-length value (no tags), or an
// EncryptedBlob under the vault key of a compact JSON array of texts, in the order given, duplicates
// and letter case kept. Beside it each note keeps the keyed hashes of its tags in `tag_hashes`.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret.h"
#include "db/sqlite.h"
#include "util/bytes.h"
#include "util/result.h"
#include "vault/session.h"

namespace grix::tags {

inline constexpr std::string_view kTagsDecryptFailedText = "failed to decrypt tags";
inline constexpr std::string_view kTagsInvalidUtf8Text = "invalid utf8 in tags";
inline constexpr std::string_view kTagsInvalidJsonPrefix = "invalid tag json: ";

// The tag-hash list stored when the real one cannot be produced.
inline constexpr std::string_view kEmptyTagHashesJson = "[]";

// Strict decoder. Empty `stored`: the empty list, without decrypting. Otherwise the value must
// decrypt under `key` ("failed to decrypt tags"), be UTF-8 ("invalid utf8 in tags") and be a JSON
// array of strings with nothing but white space around it ("invalid tag json: " followed by the
// JSON reader's description). The list comes back in stored order.
Result<std::vector<std::string>> decrypt_tags(crypto::KeyView key, ByteView stored);

// Lenient decoder for listings: every fault (NULL, zero-length, undecryptable, not UTF-8, not an
// array of strings) gives the empty list.
std::vector<std::string> decode_note_tags(crypto::KeyView key, const std::optional<Bytes>& stored);

// The compact JSON text of `tags`: ["a","b"] with no spaces; only the quotation mark, the backslash
// and U+0000 to U+001F are escaped (\b \t \n \f \r, the others as \u00xx); everything else is kept as
// its UTF-8 bytes. Fails with the JSON writer's text when a tag is not valid UTF-8.
Result<std::string> encode_tag_list(const std::vector<std::string>& tags);

// The compact JSON tag-hash list of `tags` under the index key (one entry per tag, in order).
std::string tag_hashes_for(crypto::KeyView index_key, const std::vector<std::string>& tags);

// Binds `params` as text, steps once and returns column 0: none for NULL, the bytes for a blob.
// "Query returned no rows" when nothing matches; a text, integer or real column 0 is a type error;
// a parameter count that differs from the statement's is an error too.
Result<std::optional<Bytes>> query_tags_blob(db::Statement& stmt, std::initializer_list<std::string_view> params);

// The tag list of one row of `table` ("notes" or "attachments": a constant of the caller, never
// input), read strictly with decrypt_tags; no value gives the empty list.
Result<std::vector<std::string>> read_row_tags(const vault::Session& session, std::string_view table,
                                               const std::string& id);

// Every distinct tag of `table`'s rows, ascending by UTF-8 bytes; rows whose tags do not open are
// passed over.
Result<std::vector<std::string>> list_distinct_tags(const vault::Session& session, std::string_view table);

// `get_note_tags`: the note's tags, strictly decoded (NULL and zero-length give []).
// "Query returned no rows" for an id that names no note.
Result<std::vector<std::string>> get_note_tags(const vault::Session& session, const std::string& id);

// `list_all_tags`: every distinct tag of all notes, sorted by UTF-8 bytes; notes whose tags cannot
// be read are skipped.
Result<std::vector<std::string>> list_all_tags(const vault::Session& session);

// `set_note_tags`: stores `tags` exactly as given (also an empty list, as the encryption of "[]")
// with their hashes and sets `updated_at` to now. An id that names no note changes nothing.
Status set_note_tags(const vault::Session& session, const std::string& id, const std::vector<std::string>& tags);

}  // namespace grix::tags
