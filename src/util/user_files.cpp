#include "util/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "util/os_error.h"
#include "util/posix_file.h"

namespace grix {
namespace {

namespace fs = std::filesystem;

// The refusal for anything that is not a regular file.
Status require_regular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return ok_status();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return make_error(std::string(kNotRegularFileText));
}

// `path` made absolute, with links, "." and ".." resolved in the part that exists; the rest is
// appended as written, normalised.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  fs::path existing = absolute;
  fs::path rest;
  for (;;) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(existing.c_str(), nullptr), &std::free);
    if (real) return (fs::path(real.get()) / rest).lexically_normal();
    if (!existing.has_relative_path()) return absolute;
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
}

// True when `path` is `folder` or lies below it; both absolute and normalised.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing empty part of "a/b/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> user_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return make_error(std::string(kNulInPathText));
  return fs::path(text);
}

namespace {

Error too_large(std::uint64_t max_size) {
  return make_error("file too large: more than " + std::to_string(max_size) + " bytes");
}

}  // namespace

Result<UserFileReader> UserFileReader::open(std::string_view text, std::uint64_t max_size) {
  GRIX_TRY_ASSIGN(fs::path path, user_path(text));
  struct stat seen{};
  if (::stat(path.c_str(), &seen) != 0) return os_error();
  // Looked at first, so that a device is refused without being opened at all.
  GRIX_TRY_STATUS(require_regular(seen));
  UserFileReader reader;
  reader.max_size_ = max_size;
  // O_NONBLOCK: something swapped in since the look (a named pipe) must not hold the open.
  GRIX_TRY_ASSIGN(reader.fd_, open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st{};
  if (::fstat(reader.fd_.get(), &st) != 0) return os_error();
  GRIX_TRY_STATUS(require_regular(st));
  if (st.st_size != 0) {
    if (static_cast<std::uint64_t>(st.st_size) > max_size) return too_large(max_size);
    reader.size_ = static_cast<std::uint64_t>(st.st_size);
  }
  return reader;
}

Result<std::size_t> UserFileReader::read(std::span<std::uint8_t> out) {
  if (size_) {
    // Never past the size seen at the open; shorter only when the file shrank since.
    const std::uint64_t left = *size_ - std::min(done_, *size_);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    GRIX_TRY_ASSIGN(const std::size_t n, read_fully(fd_.get(), out.first(wanted)));
    done_ += n;
    if (n < wanted) size_ = done_;  // it ended early: nothing more is read
    return n;
  }
  GRIX_TRY_ASSIGN(const std::size_t n, read_fully(fd_.get(), out));
  done_ += n;
  if (done_ > max_size_) return too_large(max_size_);
  return n;
}

Status refuse_destination_in_vault(const fs::path& destination, const fs::path& vault_dir) {
  if (is_within(resolved(destination.parent_path().empty() ? fs::path(".") : destination.parent_path()),
                resolved(vault_dir))) {
    return make_error(std::string(kDestinationInVaultText));
  }
  return ok_status();
}

}  // namespace grix
