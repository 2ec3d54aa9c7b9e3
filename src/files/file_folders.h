// The file folder tree: each operation runs one tree operation of vault/organization on the table
// `file_folders`, the tree that attachments are filed in. (Notes have their own tree, `folders`.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"
#include "vault/organization.h"
#include "vault/session.h"

namespace grix::files {

// `list_file_folders`: every file folder, by ascending `sort_order` over the whole table.
Result<std::vector<vault::Folder>> list_file_folders(const vault::Session& session);

// `create_file_folder`: a new folder, last among the children of `parent_id` (top level when
// absent). Returns its id; "FOREIGN KEY constraint failed" for a parent that does not exist; the
// cipher's text alone when the name cannot be encrypted.
Result<std::string> create_file_folder(const vault::Session& session, const std::string& name,
                                       const std::optional<std::string>& parent_id);

// `delete_file_folder`: the folder and its subtree; their attachments stay, in no folder. An
// unknown id succeeds.
Status delete_file_folder(const vault::Session& session, const std::string& id);

// `move_file_folder`: under `parent_id` (top level when absent), after its children.
Status move_file_folder(const vault::Session& session, const std::string& id,
                        const std::optional<std::string>& parent_id);

// `move_file_folder_to`: under `parent_id` at position `index` among the other children (clamped),
// all of them renumbered 0, 1, 2, ... in one transaction.
Status move_file_folder_to(const vault::Session& session, const std::string& id,
                           const std::optional<std::string>& parent_id, std::int64_t index);

// `reorder_file_folder`: exchanges places with the previous ("up") or next (any other text) sibling.
Status reorder_file_folder(const vault::Session& session, const std::string& id, const std::string& direction);

}  // namespace grix::files
