// Folder trees. Notes are filed in the tree of table `folders`, attachments in the tree of table
// `file_folders`; both follow the same rules, so every operation here takes the table it works on.
//
// Rules of a tree: a folder sits at the top level (parent NULL) or under one parent; no folder is its
// own ancestor; siblings are ordered by ascending `sort_order` (values need not be distinct or
// gapless). Deleting a folder deletes its subtree through the foreign key's cascade, and the notes or
// attachments filed there keep their rows with no folder. Names are encrypted under the vault key and
// fixed at creation. Each operation opens its own connection on dir/grix.db and closes it on return.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/kdf.h"
#include "db/sqlite.h"
#include "util/json_writer.h"
#include "util/result.h"

namespace grix::vault {

enum class FolderTable {
  kNoteFolders,  // `folders`
  kFileFolders,  // `file_folders`
};

inline constexpr std::string_view kMoveIntoItselfText = "Cannot move a folder into itself";
inline constexpr std::string_view kMoveIntoDescendantText = "Cannot move a folder into its own descendant";
// A database whose parent links already run in a circle (only a damaged or foreign one can).
inline constexpr std::string_view kFolderLoopText = "Folder tree is damaged: its parent links form a loop";

// The record sent to the page for either tree.
struct Folder {
  std::string id;
  std::optional<std::string> parent_id;
  std::string name;  // "[encrypted]" / "[invalid utf8]" when unreadable
  std::int64_t sort_order = 0;
};

// {"id","parent_id","name","sort_order"}; parent_id null at the top level.
void write_json(json::Writer& out, const Folder& folder);

// Every folder of the table, ordered by ascending `sort_order` over the whole table (not grouped by
// parent). A name that cannot be read degrades to a placeholder; a row that cannot be read fails
// the listing.
Result<std::vector<Folder>> fetch_folders(FolderTable table, const std::filesystem::path& dir,
                                          const crypto::KeySet& keys);

// Adds a folder with the encrypted `name` (stored as given) as the last child of `parent_id` (the
// top level when absent): sort order = the largest among those siblings + 1, or 1 when that cannot
// be read. Returns the new id. A parent that does not exist fails with "FOREIGN KEY constraint
// failed". An encryption failure reads "folder name encryption failed: {cipher text}" for note
// folders and the cipher's text alone for file folders.
Result<std::string> insert_tree_folder(FolderTable table, std::string_view name,
                                       const std::optional<std::string>& parent_id, const std::filesystem::path& dir,
                                       const crypto::KeySet& keys);

// Deletes the folder and, by the cascade, its subtree. An unknown id succeeds.
Status remove_folder(FolderTable table, std::string_view id, const std::filesystem::path& dir);

// The cycle test of every move: fails with "Cannot move a folder into itself" when `new_parent` is
// `id`, with "Cannot move a folder into its own descendant" when `id` is an ancestor of `new_parent`,
// with the loop text when the ancestors of `new_parent` run in a circle, and with the database's text
// when a lookup fails. An absent parent, or one that names no folder, passes (the foreign key then
// refuses the latter).
Status check_folder_move(db::Connection& conn, FolderTable table, std::string_view id,
                         const std::optional<std::string>& new_parent);

// Moves the folder under `new_parent` (top level when absent) as its last child, and sets its
// `updated_at`. An unknown id changes nothing and succeeds.
Status reparent_folder(FolderTable table, std::string_view id, const std::optional<std::string>& new_parent,
                       const std::filesystem::path& dir);

// Moves the folder under `new_parent` at position `index` among the other children (clamped to
// 0..their count) and renumbers all of them 0, 1, 2, ... in one transaction: after a failure nothing
// has changed. An unknown id changes nothing and succeeds.
Status reparent_folder_at(FolderTable table, std::string_view id, const std::optional<std::string>& new_parent,
                          std::int64_t index, const std::filesystem::path& dir);

// Exchanges the sort order of the folder with its previous sibling (`direction` exactly "up") or
// its next one (any other text), in one transaction. No such sibling (a sibling with an equal sort
// order does not count): nothing changes. "Query returned no rows" for an unknown id.
Status swap_folder_order(FolderTable table, std::string_view id, std::string_view direction,
                         const std::filesystem::path& dir);

}  // namespace grix::vault
