// The new content of a file, written beside it and put in its place only once complete.
//
// The content goes into an unnamed file in the destination's folder (O_TMPFILE): until it is
// linked into place it has no name, so a crash or a kill while it is written leaves nothing
// behind, not even in a folder outside the vault where no later start could find it. Where the
// file system has no unnamed files the content goes into a hidden file ".<name>.tmp-<uuid>" beside
// the destination instead (vault/leftovers.h removes those inside the vault folder).
//
// Either way the destination is replaced atomically: it holds its previous content, whole, until
// the new one is complete and synced, and then the new content, whole. The destination itself is
// never opened: a link or a named pipe there is replaced, not written through or waited on.
//
// Replacing an existing file needs a name for an instant (a link cannot replace a name, a rename
// can): a kill exactly between the two calls leaves the complete new content under its hidden
// name beside the old destination. The next replacement of the same destination removes it.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"
#include "util/posix_file.h"

namespace grix {

// Where the new content waits until it is complete. kUnnamed falls back to kNamed where the file
// system cannot make unnamed files; tests ask for kNamed to check that path on any file system.
enum class TempFile { kUnnamed, kNamed };

class ReplacementFile {
 public:
  // Opens the folder of `destination` and a new empty file in it with `mode` (less the umask).
  // Errors: the OS text ("No such file or directory (os error 2)" for a missing folder, "Is a
  // directory (os error 21)" when `destination` is a folder).
  static Result<ReplacementFile> create(const std::filesystem::path& destination, unsigned mode,
                                        TempFile temp = TempFile::kUnnamed);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Without a successful commit(): the new content goes away, the destination stays as it was.
  ~ReplacementFile();

  // The open new file, for writing.
  int fd() const { return fd_.get(); }
  bool is_unnamed() const { return temp_name_.empty(); }

  // A path through which the new content can be opened for reading before it is committed (to
  // check what was written).
  std::filesystem::path content_path() const;

  // Syncs the new content, puts it in place of the destination and syncs the folder. Errors: the
  // OS text; the destination then stays as it was and the new content goes away.
  Status commit();

  // Drops the new content now; the destination stays as it was.
  void discard();

 private:
  ReplacementFile() = default;
  Status link_into_place();

  UniqueFd folder_;
  UniqueFd fd_;
  std::filesystem::path destination_;
  std::string name_;       // the destination's name in its folder
  std::string temp_name_;  // the hidden name of a named temporary file; empty for an unnamed one
  bool done_ = false;      // committed or discarded
};

}  // namespace grix
