// Files the user names through the page, outside the vault: sources to read (a file to attach, an
// archive to restore) and destinations to write (an exported file, a backup, a note export).
//
// The page hands over any text it likes, so each path is checked before use: a NUL is refused
// (the OS would take it as the end of the path and silently use a shorter one); a source must be
// a regular file and is read without ever blocking or reading past the size it had when opened,
// so a named pipe or a device such as /dev/zero is refused instead of stopping the one command
// thread or filling memory; a destination must not lie inside the vault folder, where a save
// dialog could otherwise overwrite the vault's own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "util/posix_file.h"
#include "util/result.h"

namespace grix {

inline constexpr std::string_view kNulInPathText = "path contains a NUL character";
inline constexpr std::string_view kNotRegularFileText = "not a regular file";
inline constexpr std::string_view kDestinationInVaultText = "cannot write inside the vault folder";

// The path that `text` names. Errors: "path contains a NUL character".
Result<std::filesystem::path> user_path(std::string_view text);

// A regular file of the user's (links followed: the user chose it), read piece by piece. It is
// looked at before it is opened, opened without blocking and looked at again through the open
// file, and exactly the size seen then is read: a file that grows meanwhile is read as it was, one
// that shrinks up to its new end. A file that says it holds nothing is read to its end instead:
// the files of /proc and /sys say so whatever they hold, and their content exists only as it is
// read.
class UserFileReader {
 public:
  // Errors: those of user_path, "Is a directory (os error 21)" for a folder, "not a regular file"
  // for a named pipe, device or socket, "file too large: more than {max_size} bytes" for a file
  // whose size says it is longer than `max_size`, or the OS text.
  static Result<UserFileReader> open(std::string_view text, std::uint64_t max_size);

  // The size seen when it was opened; none for a file that says it is empty.
  std::optional<std::uint64_t> size() const { return size_; }

  // Fills `out` with the next bytes and returns how many: fewer than out.size() only at the end.
  // Errors: "file too large: more than {max_size} bytes" once a file read to its end passes the
  // limit, or the OS text (a read that fails, as one of /proc/self/mem does, is never taken for
  // the end of the file).
  Result<std::size_t> read(std::span<std::uint8_t> out);

 private:
  UserFileReader() = default;
  UniqueFd fd_;
  std::uint64_t max_size_ = 0;
  std::optional<std::uint64_t> size_;
  std::uint64_t done_ = 0;
};

// Refuses `destination` when the folder it goes into, with links and "..", is the vault folder
// `vault_dir` or lies below it. Parts of the folder that do not exist yet are taken as written.
// Errors: "cannot write inside the vault folder".
Status refuse_destination_in_vault(const std::filesystem::path& destination, const std::filesystem::path& vault_dir);

}  // namespace grix
