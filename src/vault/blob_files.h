// Paths of the vault's blob files for ids that come from the database or from the page. Every id is
// checked with is_safe_id before it becomes part of a path: a damaged or foreign database, or a
// page, could otherwise name a file outside the vault. And every path is checked for symbolic
// links below the vault folder: a link planted at "blobs", "blobs/revisions", a note's revision
// folder or a blob file would otherwise make a read, a write or a deletion reach outside the vault.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::vault {

// The error of an id that is not a plain lowercase UUID.
inline constexpr std::string_view kInvalidIdText = "invalid id: not a lowercase UUID";

// Fails when a part of `path` below the vault folder `dir` is a symbolic link: every part after
// `dir`, the last one included, as far as they exist. The vault folder itself may be reached
// through links (a home folder on another disk); inside it no link is followed. `path` must lie
// below `dir`. Error: "{part} in the vault folder is a symbolic link", with the part's path below
// the vault folder ("blobs/revisions").
Status refuse_links_inside(const std::filesystem::path& dir, const std::filesystem::path& path);

// Reads the file `path` below the vault folder `dir` whole, or in pieces of at most 1 MiB handed to
// `sink` in order, after refuse_links_inside; the file is opened without following a link, so one
// swapped in after the check is refused too. Errors: those of refuse_links_inside, or the OS text.
Result<Bytes> read_file_inside(const std::filesystem::path& dir, const std::filesystem::path& path);
Status read_file_chunks_inside(const std::filesystem::path& dir, const std::filesystem::path& path,
                               const std::function<void(ByteView)>& sink);

// dir/blobs/{blob_id}.bin. Errors: the invalid-id text, or that of refuse_links_inside.
Result<std::filesystem::path> checked_blob_path(const std::filesystem::path& dir, std::string_view blob_id);

// dir/blobs/revisions/{note_id}: the folder of one note's revision files.
Result<std::filesystem::path> checked_revision_dir(const std::filesystem::path& dir, std::string_view note_id);

// dir/blobs/revisions/{note_id}/{blob_id}.bin.
Result<std::filesystem::path> checked_revision_path(const std::filesystem::path& dir, std::string_view note_id,
                                                    std::string_view blob_id);

// True when `path` names nothing at all (not even a dangling symbolic link). Any other failure to
// look, such as a folder without search permission, is not "missing".
bool is_missing(const std::filesystem::path& path);

}  // namespace grix::vault
