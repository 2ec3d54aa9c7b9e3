// Where the vault lives and the names of the files inside it.
#pragma once

#include <filesystem>
#include <string_view>

namespace grix::vault {

namespace fs = std::filesystem;

inline constexpr std::string_view kDatabaseFile = "grix.db";
inline constexpr std::string_view kMacFile = "grix.db.mac";
inline constexpr std::string_view kBlobsDir = "blobs";
inline constexpr std::string_view kRevisionsDir = "revisions";
inline constexpr std::string_view kSearchIndexFile = "search_index.bin";
inline constexpr std::string_view kSettingsFile = "settings.dat";
inline constexpr std::string_view kLegacySettingsFile = "settings.json";

// The files of changes made in several steps (vault/journal.h). Each name ends in a UUID, so that
// the clean-up after a crash removes only what such a change made.
inline constexpr std::string_view kJournalFile = ".grix-journal";
// A restore's staging folder inside the vault folder.
inline constexpr std::string_view kRestoreStagingPrefix = ".grix-import-";
// A password change's new search index, beside the old one until the change is committed.
inline constexpr std::string_view kRekeyIndexPrefix = ".search_index.bin.rekey-";
// A new vault being built beside its folder: ".grix-create-<folder name>-<uuid>".
inline constexpr std::string_view kCreationStagingPrefix = ".grix-create-";

// The vault folder of a user whose home folder is `home`: `home` joined with "Documents" and "Grix".
// Neither tests nor creates the folder. The home folder itself comes from the Env (app/env.h).
fs::path vault_dir_in(const fs::path& home);

// True when `id` is a plain lowercase hyphenated UUID (8-4-4-4-12 hex digits). Every id that
// becomes part of a path, whether read from the database or received from the page, must pass
// this check first: anything else could name a file outside the vault.
bool is_safe_id(std::string_view id);

// True when `name` is `prefix` followed by a plain lowercase UUID and nothing else.
bool is_prefixed_id(std::string_view name, std::string_view prefix);

fs::path database_path(const fs::path& dir);
fs::path mac_path(const fs::path& dir);
fs::path blobs_dir(const fs::path& dir);

// dir/blobs/{id}.bin. The caller must have checked `id` with is_safe_id.
fs::path blob_path(const fs::path& dir, std::string_view id);

// dir/blobs/revisions/{note_id}. The caller must have checked `note_id` with is_safe_id.
fs::path revision_dir(const fs::path& dir, std::string_view note_id);

}  // namespace grix::vault
