// Attachment tags: one encrypted tag list per attachment, in the same stored form as note tags
// (tags/tags.h) but without keyed hashes; setting them touches no timestamp.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"
#include "vault/session.h"

namespace grix::tags {

// `set_attachment_tags`: stores `tags` exactly as given (order, duplicates, blanks kept; an empty
// list as the encryption of "[]"). An id that names no attachment changes nothing.
Status set_attachment_tags(const vault::Session& session, const std::string& file_id,
                           const std::vector<std::string>& tags);

// `get_attachment_tags`: the stored list, strictly decoded (NULL and zero-length give []).
// "Query returned no rows" for an unknown id; the decoder's texts for an unreadable list.
Result<std::vector<std::string>> get_attachment_tags(const vault::Session& session, const std::string& file_id);

// `list_all_file_tags`: every distinct tag of all attachments, sorted by UTF-8 bytes; attachments
// whose list cannot be read are left out.
Result<std::vector<std::string>> list_all_file_tags(const vault::Session& session);

}  // namespace grix::tags
