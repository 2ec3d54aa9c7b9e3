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

// Reads `fd` from its position to its end, in growing pieces, refusing more than `max_size` bytes.
Result<Bytes> read_to_end(int fd, std::uint64_t max_size) {
  constexpr std::size_t kFirstPiece = 64 * 1024;
  // One byte more than allowed may be read: that is how a source longer than the limit shows.
  const std::uint64_t room_limit = max_size == UINT64_MAX ? max_size : max_size + 1;
  Bytes out;
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (done >= room_limit) return too_large(max_size);
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kFirstPiece, 2 * out.size()), room_limit)));
    }
    const std::span<std::uint8_t> rest(out.data() + done, out.size() - done);
    GRIX_TRY_ASSIGN(const std::size_t n, read_fully(fd, rest));
    done += n;
    if (n < rest.size()) break;  // the end of the file
  }
  if (done > max_size) return too_large(max_size);
  out.resize(done);
  return out;
}

}  // namespace

Result<Bytes> read_user_file(std::string_view text, std::uint64_t max_size) {
  GRIX_TRY_ASSIGN(fs::path path, user_path(text));
  struct stat seen{};
  if (::stat(path.c_str(), &seen) != 0) return os_error();
  // Looked at first, so that a device is refused without being opened at all.
  GRIX_TRY_STATUS(require_regular(seen));
  // O_NONBLOCK: something swapped in since the look (a named pipe) must not hold the open.
  GRIX_TRY_ASSIGN(UniqueFd fd, open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  GRIX_TRY_STATUS(require_regular(st));
  if (st.st_size == 0) return read_to_end(fd.get(), max_size);
  if (static_cast<std::uint64_t>(st.st_size) > max_size) return too_large(max_size);
  Bytes out(static_cast<std::size_t>(st.st_size));
  GRIX_TRY_ASSIGN(const std::size_t read, read_fully(fd.get(), out));
  out.resize(read);  // shorter when it shrank since the look
  return out;
}

Status refuse_destination_in_vault(const fs::path& destination, const fs::path& vault_dir) {
  if (is_within(resolved(destination.parent_path().empty() ? fs::path(".") : destination.parent_path()),
                resolved(vault_dir))) {
    return make_error(std::string(kDestinationInVaultText));
  }
  return ok_status();
}

}  // namespace grix
