/*
 * Binds the vault's folder-tree operations to the note folder table. Each function passes its
 * arguments on with the session's directory and returns the vault's result unchanged, so no state
 * is kept between calls. Only listing and creating also hand over the session's keys.
 */
#include "notes/folders.h"

namespace grix::notes {

using vault::FolderTable;

Result<std::vector<vault::Folder>> list_folders(const vault::Session& session) {
  return vault::fetch_folders(FolderTable::kNoteFolders, session.dir, session.keys);
}

Result<std::string> create_folder(const vault::Session& session, const std::string& name,
                                  const std::optional<std::string>& parent_id) {
  return vault::insert_tree_folder(FolderTable::kNoteFolders, name, parent_id, session.dir, session.keys);
}

Status delete_folder(const vault::Session& session, const std::string& id) {
  return vault::remove_folder(FolderTable::kNoteFolders, id, session.dir);
}

Status move_folder(const vault::Session& session, const std::string& id, const std::optional<std::string>& parent_id) {
  return vault::reparent_folder(FolderTable::kNoteFolders, id, parent_id, session.dir);
}

Status move_folder_to(const vault::Session& session, const std::string& id,
                      const std::optional<std::string>& parent_id, std::int64_t index) {
  // The index goes on as given, negative or too large included; the vault operation is what
  // settles the position.
  return vault::reparent_folder_at(FolderTable::kNoteFolders, id, parent_id, index, session.dir);
}

Status reorder_folder(const vault::Session& session, const std::string& id, const std::string& direction) {
  // The direction is not checked here, so an unknown word reaches the vault operation like any
  // other.
  return vault::swap_folder_order(FolderTable::kNoteFolders, id, direction, session.dir);
}

}  // namespace grix::notes
