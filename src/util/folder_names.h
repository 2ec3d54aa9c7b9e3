// Listing the names in a folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace grix {

// The names in the open folder `fd`, "." and ".." left out, in the order the OS lists them. `fd`
// stays open and the caller's. Errors: the OS text.
Result<std::vector<std::string>> folder_names(int fd);

// The same for the folder at `path` (links followed).
Result<std::vector<std::string>> folder_names(const std::filesystem::path& path);

}  // namespace grix
