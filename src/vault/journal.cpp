/*
 * Keeps the record of a multi-step vault change as one small JSON file in the vault folder.
 * begin_journal refuses to overwrite a pending record, write_journal replaces it whole, and
 * read_journal hands it back after checking that its operation, phase, staging name and salt fit
 * together.
 */
#include "vault/journal.h"

#include <nlohmann/json.hpp>

#include "util/file_io.h"
#include "vault/blob_files.h"
#include "vault/paths.h"

namespace grix::vault {
namespace {

namespace fs = std::filesystem;

fs::path journal_path(const fs::path& dir) { return dir / kJournalFile; }

// Takes 16 bytes as 32 hex digits, lowercase alone: "AB" in place of "ab" makes the salt, and so
// the journal, invalid.
bool is_hex_salt(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool names_only_its_own_files(const Journal& journal) {
  if (journal.operation == kRestoreOperation) {
    // A restore makes no new salt, so a journal that carries one is refused too.
    return (journal.phase == "install" || journal.phase == "installed") &&
           is_prefixed_id(journal.staging, kRestoreStagingPrefix) && journal.new_salt.empty();
  }
  if (journal.operation == kPasswordChangeOperation) {
    return journal.phase == "re-encrypt" && is_prefixed_id(journal.staging, kRekeyIndexPrefix) &&
           is_hex_salt(journal.new_salt);
  }
  return false;
}

Error unreadable(const fs::path& dir, std::string_view why) {
  return make_error("cannot finish the interrupted change of the vault: its journal " +
                    journal_path(dir).string() + " " + std::string(why));
}

}  // namespace

Result<std::optional<Journal>> read_journal(const fs::path& dir) {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is gone still counts as a journal and
  // reaches the read below.
  if (!fs::exists(fs::symlink_status(journal_path(dir), ec))) return std::optional<Journal>();
  auto text = read_file_inside(dir, journal_path(dir));
  if (!text.ok()) return unreadable(dir, "cannot be read: " + text.message());
  // With exceptions off, broken JSON gives a discarded value, which is not an object and fails the
  // next check.
  const nlohmann::json parsed = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
  if (!parsed.is_object()) return unreadable(dir, "is damaged");
  Journal journal;
  for (auto [field, key] : {std::pair{&journal.operation, "operation"}, {&journal.phase, "phase"},
                            {&journal.staging, "staging"}, {&journal.new_salt, "new_salt"}}) {
    const auto found = parsed.find(key);
    // The field stays empty. The final check then refuses the journal, unless the field is
    // new_salt in a restore.
    if (found == parsed.end()) continue;
    if (!found->is_string()) return unreadable(dir, "is damaged");
    *field = found->get<std::string>();
  }
  if (!names_only_its_own_files(journal)) return unreadable(dir, "is damaged");
  return std::optional<Journal>(std::move(journal));
}

Status begin_journal(const fs::path& dir, const Journal& journal) {
  if (journal_exists(dir)) {
    return make_error("another change of the vault was interrupted and is not finished yet");
  }
  return write_journal(dir, journal);
}

Status write_journal(const fs::path& dir, const Journal& journal) {
  // The ordered type keeps the keys in the order they are added here.
  nlohmann::ordered_json object{{"operation", journal.operation}, {"phase", journal.phase},
                                {"staging", journal.staging}};
  if (!journal.new_salt.empty()) object["new_salt"] = journal.new_salt;
  return write_file_atomic(journal_path(dir), as_bytes(object.dump() + "\n"));
}

Status remove_journal(const fs::path& dir) {
  GRIX_TRY_STATUS(remove_file_if_exists(journal_path(dir)));
  // Without the sync, a crash could bring the removed journal back.
  return sync_directory(dir);
}

bool journal_exists(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(journal_path(dir), ec));
}

}  // namespace grix::vault
