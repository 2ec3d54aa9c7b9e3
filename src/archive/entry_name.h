// Entry names: turning an untrusted name from an archive into a path that stays inside the
// extraction folder, and turning file names from the disk into the UTF-8 text an archive stores.
#pragma once

#include "util/utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace grix::archive {

// The path that entry `name` may be extracted to, relative to the extraction folder, with "/"
// between its parts and no "." or ".." parts; or nullopt when the entry must be skipped.
// "\" separates parts like "/". Refused: a NUL byte anywhere; a root ("/x"), UNC ("\\srv\x") or
// drive ("C:x", "C:/x") prefix; a ".." that would climb above the folder at any point of the
// walk ("../x", "a/../../x"); a name that comes to nothing ("", ".", "a/.."). Accepted names are
// normalised: "a/./b", "a//b" and "a/x/../b" all give "a/b". A trailing separator (a directory
// entry) is dropped from the result; see is_directory_name.
std::optional<std::string> safe_relative_path(std::string_view name);

// True when the stored name marks a directory entry: it ends with "/" (or "\").
bool is_directory_name(std::string_view name);

// `raw` as UTF-8: valid sequences unchanged, each maximal invalid sequence replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view raw) { return to_valid_utf8(raw); }

// Decodes IBM code page 437, the ZIP default for names not flagged as UTF-8, into UTF-8.
std::string cp437_to_utf8(std::string_view raw);

}  // namespace grix::archive
