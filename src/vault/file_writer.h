// How command bodies put vault files on disk. The product passes a default-built FileWriter, which
// writes through write(2); a test builds one from a content writer that fails part-way, to show what a
// full disk or a crash in the middle of a save leaves behind.
#pragma once

#include <filesystem>
#include <utility>

#include "util/file_io.h"

namespace grix::vault {

class FileWriter {
 public:
  FileWriter() : write_(write_all_to_fd) {}
  explicit FileWriter(ContentWriter write) : write_(std::move(write)) {}

  // Replaces the content of `path` (or creates it) atomically: after a failure or a crash the file
  // holds its old content or the new one, never a mix and never nothing.
  Status replace(const std::filesystem::path& path, ByteView data) const {
    return write_file_atomic(path, data, write_);
  }

  // Creates `path`, which must not exist yet, and syncs it; a failure leaves no file behind.
  Status create(const std::filesystem::path& path, ByteView data) const {
    return write_new_file(path, data, write_);
  }

 private:
  ContentWriter write_;
};

}  // namespace grix::vault
