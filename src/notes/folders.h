// The note folder tree: each operation runs one tree operation of vault/organization on the table
// `folders`. (The attachments' tree runs the same operations on `file_folders`.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"
#include "vault/organization.h"
#include "vault/session.h"

namespace grix::notes {

// `list_folders`: every note folder, by ascending `sort_order` over the whole table.
Result<std::vector<vault::Folder>> list_folders(const vault::Session& session);

// `create_folder`: a new folder, last among the children of `parent_id` (top level when absent).
// Returns its id; "FOREIGN KEY constraint failed" for a parent that does not exist.
Result<std::string> create_folder(const vault::Session& session, const std::string& name,
                                  const std::optional<std::string>& parent_id);

// `delete_folder`: the folder and its subtree; their notes stay, unfiled. An unknown id succeeds.
Status delete_folder(const vault::Session& session, const std::string& id);

// `move_folder`: under `parent_id` (top level when absent), after its children.
Status move_folder(const vault::Session& session, const std::string& id, const std::optional<std::string>& parent_id);

// `move_folder_to`: under `parent_id` at position `index` among the other children (clamped).
Status move_folder_to(const vault::Session& session, const std::string& id,
                      const std::optional<std::string>& parent_id, std::int64_t index);

// `reorder_folder`: exchanges places with the previous ("up") or next (anything else) sibling.
Status reorder_folder(const vault::Session& session, const std::string& id, const std::string& direction);

}  // namespace grix::notes
