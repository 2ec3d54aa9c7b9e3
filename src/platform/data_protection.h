// Per-user protection of small data kept outside the vault's encryption (the settings file): what
// only this user on this machine can read back.
//
// A random 32-byte key lives in <data_home>/com.grix.app/user.key (folder 0700, file 0600, created
// once and never replaced). Protected bytes are
//   "GRIXDP01" (8 bytes) || nonce (12) || ChaCha20-Poly1305 ciphertext || tag (16)
// with the 8-byte prefix as associated data. Another user (who cannot read the key), another machine
// (another key) or a lost key cannot unprotect them, and any change to them is detected.
#pragma once

#include <filesystem>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::platform {

class DataProtection {
 public:
  static constexpr std::string_view kMagic = "GRIXDP01";

  // `data_home` is the user's data folder (UserDirs::data_home); empty means unknown.
  explicit DataProtection(std::filesystem::path data_home);

  // Protects `plain` for this user. Creates the key (and its folder) on first use; two processes
  // doing so at once end up with the same key. Errors: the OS error text of the key file, or a
  // text naming the key file when it is unusable (another owner, wrong size).
  Result<Bytes> protect(ByteView plain) const;

  // Returns the bytes that `protect` was given. Never creates a key. Errors: the key is missing
  // (lost, or the data belongs to another user or machine), the bytes are not in the protected
  // form, or they were protected with another key or altered.
  Result<Bytes> unprotect(ByteView protected_bytes) const;

  // <data_home>/com.grix.app/user.key
  std::filesystem::path key_path() const;

 private:
  std::filesystem::path data_home_;
};

}  // namespace grix::platform
