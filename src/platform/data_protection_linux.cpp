/*
 * Seals small pieces of data with a key kept in a file of the user's own, and opens them again.
 * Protecting first prepares the key folder, then reads the key or creates one when there is none,
 * and puts the magic prefix before the encrypted bytes. Unprotecting checks that prefix, reads the
 * key and decrypts, without preparing the folder. Both read the key file anew, so the object
 * itself holds nothing but the data folder path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "crypto/secret.h"
#include "platform/data_protection.h"
#include "util/os_error.h"
#include "util/posix_file.h"
#include "util/random.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppDir = "com.grix.app";
constexpr std::string_view kKeyFile = "user.key";
constexpr std::size_t kKeySize = 32;

// The OS error `code` (by default errno's) about the file `path`: "message (os error N): path".
Error os_error_for(const fs::path& path, int code = errno) { return make_error(os_error_text(code) + ": " + path.string()); }

Error no_data_home() {
  return make_error("cannot find the per-user data folder: neither XDG_DATA_HOME nor HOME is set");
}

// Creates the key folder with mode 0700 (its parents as usual), or checks an existing one: it must be
// a real folder of this user; wider permissions are narrowed.
Status ensure_key_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return os_error_for(dir.parent_path(), ec.value());
  // An existing entry is accepted here; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error_for(dir);
  struct stat st{};
  // lstat looks at the name itself, so a symbolic link fails the next test even when it points to
  // a folder.
  if (::lstat(dir.c_str(), &st) != 0) return os_error_for(dir);
  if (!S_ISDIR(st.st_mode)) return make_error("the per-user key folder is not a folder: " + dir.string());
  if (st.st_uid != ::geteuid()) return make_error("the per-user key folder belongs to another user: " + dir.string());
  // The mask 077 covers the group and other bits: 0755 & 077 is 055, so the mode is set to 0700,
  // while 0700 & 077 is 0 and nothing changes.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return os_error_for(dir);
  return ok_status();
}

// Reads an existing key. ENOENT is reported through `missing` rather than as an error text.
Result<crypto::Key32> read_key(const fs::path& path, bool* missing) {
  *missing = false;
  // O_NOFOLLOW makes the open fail when the key file's name is a symbolic link. The checks after
  // it use the open descriptor, so they apply to the same file the key is read from.
  Result<UniqueFd> opened = open_fd(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (!opened.ok()) {
    if (opened.error().os_code == ENOENT) {
      *missing = true;
      return make_error("the per-user key does not exist: " + path.string());
    }
    return os_error_for(path, opened.error().os_code);
  }
  const UniqueFd fd = std::move(opened).value();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_error_for(path);
  if (!S_ISREG(st.st_mode)) return make_error("the per-user key is not a regular file: " + path.string());
  if (st.st_uid != ::geteuid()) return make_error("the per-user key belongs to another user: " + path.string());
  if (static_cast<std::size_t>(st.st_size) != kKeySize) {
    return make_error("the per-user key is damaged (it must hold 32 bytes): " + path.string());
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return os_error_for(path);
  crypto::Key32 key;
  const Result<std::size_t> read = read_fully(fd.get(), key.span());
  if (!read.ok()) return os_error_for(path, read.error().os_code);
  if (*read != kKeySize) return make_error("the per-user key is damaged (it must hold 32 bytes): " + path.string());
  return key;
}

// Writes a new key beside `path` and links it into place, so the key file appears complete or not at
// all; when another process linked its key first, that one is used.
Result<crypto::Key32> create_key(const fs::path& path) {
  // The fresh suffix gives processes that create the key at once separate files. Staying in the
  // key's folder keeps both names on one file system, as link requires.
  const fs::path temp = path.parent_path() / ("." + std::string(kKeyFile) + ".tmp-" + crypto::new_uuid_v4());
  crypto::Key32 key;
  fill_os_random(key.span());
  {
    Result<UniqueFd> fd = open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd.ok()) return os_error_for(temp, fd.error().os_code);
    if (Status written = write_fully(fd->get(), key.span()); !written.ok()) {
      ::unlink(temp.c_str());
      return make_error(written.message() + ": " + temp.string());
    }
    if (::fsync(fd->get()) != 0) {
      // Built before unlink, which may overwrite errno.
      Error error = os_error_for(temp);
      ::unlink(temp.c_str());
      return error;
    }
  }
  // link fails with EEXIST when the name is taken; rename would replace the other process's key
  // and make data already protected with it unreadable.
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    if (link_errno != EEXIST) return os_error_for(path, link_errno);
    bool missing = false;
    return read_key(path, &missing);
  }
  // Flushes the new folder entry as well. The key is already in place, so failing to open the
  // folder does not fail the call.
  if (Result<UniqueFd> dir = open_fd(path.parent_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir.ok()) {
    ::fsync(dir->get());
  }
  return key;
}

}  // namespace

DataProtection::DataProtection(fs::path data_home) : data_home_(std::move(data_home)) {}

fs::path DataProtection::key_path() const { return data_home_ / kAppDir / kKeyFile; }

Result<Bytes> DataProtection::protect(ByteView plain) const {
  if (data_home_.empty()) return no_data_home();
  const fs::path path = key_path();
  GRIX_TRY_STATUS(ensure_key_dir(path.parent_path()));
  bool missing = false;
  Result<crypto::Key32> key = read_key(path, &missing);
  // Only an absent key is created. One that is damaged or belongs to someone else stays an error,
  // because a new key could not open earlier data.
  if (!key.ok() && missing) key = create_key(path);
  if (!key.ok()) return key.error();

  GRIX_TRY_ASSIGN(Bytes sealed, crypto::encrypt_with_ad(key->span(), plain, as_bytes(kMagic)));
  Bytes out;
  // For 10 plain bytes the result is 8 + 12 + 10 + 16 = 46 bytes: prefix, nonce, ciphertext and
  // tag.
  out.reserve(kMagic.size() + sealed.size());
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

Result<Bytes> DataProtection::unprotect(ByteView protected_bytes) const {
  if (data_home_.empty()) return no_data_home();
  // The length is tested first because first() needs the 8 prefix bytes to be present.
  if (protected_bytes.size() < kMagic.size() + crypto::kBlobOverhead ||
      as_text(protected_bytes.first(kMagic.size())) != kMagic) {
    return make_error("cannot unprotect the data: it is not in the protected form");
  }
  const fs::path path = key_path();
  bool missing = false;
  Result<crypto::Key32> key = read_key(path, &missing);
  if (!key.ok()) {
    if (missing) {
      return make_error("cannot unprotect the data: the per-user key " + path.string() +
                        " does not exist (it was lost, or the data belongs to another user or machine)");
    }
    return key.error();
  }
  // The associated data must be the same prefix that protect passed, or decryption fails.
  auto plain = crypto::decrypt_with_ad(key->span(), protected_bytes.subspan(kMagic.size()), as_bytes(kMagic));
  if (!plain.ok()) {
    return make_error(
        "cannot unprotect the data: it was protected with another key (another user or machine, or a "
        "lost key) or it was altered");
  }
  return std::move(plain).value();
}

}  // namespace grix::platform
