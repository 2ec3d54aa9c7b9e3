#include "vault/mac.h"

#include "util/file_io.h"
#include "vault/blob_files.h"
#include "vault/paths.h"

namespace grix::vault {

Result<crypto::Mac> compute_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key) {
  // Streamed: a large database need not fit in memory next to everything else.
  crypto::HmacSha256 mac(integrity_key);
  GRIX_TRY_STATUS(read_file_chunks_inside(dir, database_path(dir), [&](ByteView chunk) { mac.update(chunk); }));
  return mac.finish();
}

Status store_database_mac(const std::filesystem::path& dir, const crypto::Mac& mac) {
  return write_file_atomic(mac_path(dir), mac);
}

Status write_database_mac(const std::filesystem::path& dir, crypto::KeyView integrity_key) {
  GRIX_TRY_ASSIGN(crypto::Mac mac, compute_database_mac(dir, integrity_key));
  return store_database_mac(dir, mac);
}

Bytes read_stored_mac(const std::filesystem::path& dir) {
  // A link there is not followed: it counts as unreadable, and the unlock writes a real file.
  auto stored = read_file_inside(dir, mac_path(dir));
  return stored.ok() ? std::move(stored).value() : Bytes{};
}

}  // namespace grix::vault
