// The tag list codec now lives in tags/tags.h; the search index still reaches it from here.
#pragma once

#include "tags/tags.h"

namespace grix::commands {

using tags::decode_note_tags;
using tags::encode_tag_list;
using tags::tag_hashes_for;

}  // namespace grix::commands
