// Listing the files of a folder tree for an archive, in the order the OS lists them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace grix::archive {

struct TreeFile {
  std::filesystem::path path;  // where the file is on disk
  std::string name;            // its entry name: the prefix, "/", and the parts below the root
};

struct TreeListing {
  std::vector<TreeFile> files;
  // Items that were neither regular files nor folders (symbolic links, devices, sockets) and
  // folders already open higher up the same branch (a bind-mount cycle); not archived.
  std::vector<std::filesystem::path> skipped;
};

// Lists every regular file below `root`, depth first: each folder's items come in the order the
// OS lists them (not sorted), and a sub-folder's files come where the listing reaches it. Entry
// names join the prefix and the path parts with "/"; a part that is not valid UTF-8 has each
// invalid sequence replaced by U+FFFD. `root` itself may be a symbolic link to a folder; below
// it, no link is followed, so the walk cannot loop or leave the tree. Folders give no entries.
// When `root` does not exist (or its metadata cannot be read) the listing is empty. Errors: the
// OS text of a folder that cannot be opened or listed; "folder tree too deep: <path>" past 256
// levels.
Result<TreeListing> list_tree_files(const std::filesystem::path& root, std::string_view prefix);

}  // namespace grix::archive
