// The plain text of a note body for the search index.
//
// A body is normally the JSON text of the editor's document: a tree of nodes where a text node
// carries its characters in "text" and a container its children in "content". Only those two keys
// are read: every "text" string is followed by one space, in document order; "content" is descended
// into whatever its type; arrays are read element by element; values under any other key ("attrs",
// "marks", ...) are ignored. A body that is not JSON is plain text and is its own body text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace grix::notes {

// Documents may nest arrays and objects at most this deep; deeper ones count as not JSON.
inline constexpr std::size_t kMaxBodyJsonDepth = 127;

// The text of one parsed value by the rule above: for an object its "text" (when a string) and a
// space, then the text of its "content"; for an array the texts of its elements; otherwise nothing.
std::string extract_text(const nlohmann::json& value);

// The `body_text` of a decrypted body: empty when it is not UTF-8; when it is one JSON value (white
// space around it allowed, nested at most 127 deep), the extracted text with leading and trailing
// Unicode white space removed; otherwise the body itself, untrimmed. Reads a JSON body in one pass,
// checking its UTF-8 on the way, without building the document in memory.
std::string body_text_of(std::string_view body);

// The same, gathering the text in `scratch` first (cleared, its memory reused): for reading many
// bodies in a row, the result is then allocated once at its exact size.
std::string body_text_of(std::string_view body, std::string& scratch);

// The same text as a view into `scratch` or into `body`, valid while both stay as they are: for
// writing it on (into a reply) without a copy of its own.
std::string_view body_text_view(std::string_view body, std::string& scratch);

}  // namespace grix::notes
