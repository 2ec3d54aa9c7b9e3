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

  // Creates `path`, which must not exist yet, and syncs it and its folder, so that a row written
  // afterwards never outlives its file in a crash. A failure leaves no file behind.
  Status create(const std::filesystem::path& path, ByteView data) const {
    GRIX_TRY_ASSIGN(NewFile file, start_new(path));
    GRIX_TRY_STATUS(file.append(data));
    return finish_new(file);
  }

  // create() for contents written piece by piece (NewFile::append), ended by finish_new().
  Result<NewFile> start_new(const std::filesystem::path& path) const { return NewFile::create(path, write_); }

  // Syncs a file begun with start_new and its folder; a failure leaves no file behind.
  static Status finish_new(NewFile& file) {
    GRIX_TRY_STATUS(file.finish());
    if (Status synced = sync_directory(file.path().parent_path()); !synced.ok()) {
      (void)remove_file_if_exists(file.path());
      return synced;
    }
    return ok_status();
  }

 private:
  ContentWriter write_;
};

}  // namespace grix::vault
