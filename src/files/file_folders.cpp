/*
 * Binds the general folder-tree operations to the table of file folders. Each function passes its
 * arguments on with FolderTable::kFileFolders in front and returns the outcome unchanged, so
 * checks and ordering rules belong to the vault functions, and nothing is kept between calls.
 */
#include "files/file_folders.h"

namespace grix::files {

using vault::FolderTable;

Result<std::vector<vault::Folder>> list_file_folders(const vault::Session& session) {
  return vault::fetch_folders(FolderTable::kFileFolders, session.dir, session.keys);
}

Result<std::string> create_file_folder(const vault::Session& session, const std::string& name,
                                       const std::optional<std::string>& parent_id) {
  return vault::insert_tree_folder(FolderTable::kFileFolders, name, parent_id, session.dir, session.keys);
}

// Takes no keys, like the moves and the reorder below: they work on ids and positions, while
// listing and creating also deal with folder names.
Status delete_file_folder(const vault::Session& session, const std::string& id) {
  return vault::remove_folder(FolderTable::kFileFolders, id, session.dir);
}

Status move_file_folder(const vault::Session& session, const std::string& id,
                        const std::optional<std::string>& parent_id) {
  return vault::reparent_folder(FolderTable::kFileFolders, id, parent_id, session.dir);
}

Status move_file_folder_to(const vault::Session& session, const std::string& id,
                           const std::optional<std::string>& parent_id, std::int64_t index) {
  return vault::reparent_folder_at(FolderTable::kFileFolders, id, parent_id, index, session.dir);
}

Status reorder_file_folder(const vault::Session& session, const std::string& id, const std::string& direction) {
  return vault::swap_folder_order(FolderTable::kFileFolders, id, direction, session.dir);
}

}  // namespace grix::files
