#pragma once

#include <filesystem>
#include <string>

namespace grix::testing {

// A fresh directory under the system temp folder, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace grix::testing
