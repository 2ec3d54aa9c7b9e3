// Removing what interrupted work leaves behind, once no change is pending (vault/journal.h):
// - the temporary files of interrupted saves (".<name>.tmp-<uuid>", util/replacement_file.h) in
//   the vault folder and in "blobs";
// - restore staging folders (".grix-import-<uuid>") and new search indexes of password changes
//   (".search_index.bin.rekey-<uuid>") that no journal names: a process that stopped before it
//   wrote its journal, or after it removed it;
// - the staging folders of vault creations beside the vault folder.
// Only entries whose whole name has one of these forms are removed, and only regular files and
// real folders: a link is never followed nor removed, and nothing inside a removed folder is
// followed either.
#pragma once

#include <filesystem>

#include "vault/journal.h"

namespace grix::vault {

// The staging folders of creations of `dir` (".grix-create-<name of dir>-<uuid>" in its parent
// folder). Failures go to `report` (which may be empty).
void remove_creation_leftovers(const std::filesystem::path& dir, const Report& report);

// Everything listed above. Call only while no journal is pending. Failures go to `report`.
void remove_leftovers(const std::filesystem::path& dir, const Report& report);

// The staging folder name of a creation of `dir` with the id `id`.
std::string creation_staging_name(const std::filesystem::path& dir, std::string_view id);

}  // namespace grix::vault
