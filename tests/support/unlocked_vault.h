#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"
#include "vault/creation.h"
#include "vault/session.h"
#include "vault/unlock.h"

namespace grix::testing {

// A freshly created vault, unlocked with the cheap test key derivation: what a command body
// receives from the adapter once the user has unlocked.
class UnlockedVault {
 public:
  UnlockedVault() : dir_(temp_.path() / "Documents" / "Grix") {
    if (auto made = vault::initialize_vault("correct horse", dir_, env_.env); !made.ok()) {
      throw std::runtime_error(made.message());
    }
    auto keys = vault::unlock_with_password("correct horse", dir_, env_.env);
    if (!keys.ok()) throw std::runtime_error(keys.message());
    session_ = vault::Session{*keys, dir_};
  }

  const vault::Session& session() const { return session_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& temp_root() const { return temp_.path(); }
  crypto::KeyView vault_key() const { return session_.keys.vault_key(); }

  // `text` encrypted under this vault's key, as the vault itself stores values.
  Bytes seal(std::string_view text) const { return *crypto::encrypt_data(vault_key(), as_bytes(text)); }

  void sql(const std::string& statement) const { run_sql(dir_, statement); }
  std::int64_t count(const std::string& statement) const { return query_int(dir_, statement); }

  // The first column of the first row as text (NULL reads as "NULL").
  std::string text(const std::string& statement) const {
    auto conn = db::Connection::open(vault::database_path(dir_), db::OpenMode::kMustExist);
    auto stmt = conn->prepare(statement);
    if (!stmt.ok() || !stmt->step_row().ok()) throw std::runtime_error("query failed: " + statement);
    if (stmt->is_null(0)) return "NULL";
    return *stmt->get_text(0);
  }

  // The body blob file of a note.
  std::filesystem::path body_file(const std::string& note_id) const {
    return vault::blob_path(dir_, text("SELECT body_blob_id FROM notes WHERE id = '" + note_id + "'"));
  }

  // Names of the entries of a folder (empty when it does not exist).
  static std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  TempDir temp_;
  VaultTestEnv env_;
  std::filesystem::path dir_;
  vault::Session session_;
};

// A content writer that writes the first half of the data and then fails, as a full disk would
// (or as a crash would leave the file).
inline Status write_half_then_fail(int fd, ByteView data) {
  if (auto written = write_all_to_fd(fd, data.first(data.size() / 2)); !written.ok()) return written;
  return make_error("No space left on device (os error 28)");
}

}  // namespace grix::testing
