// SIGKILLs of the real test host at random moments of a restore, a password change and a vault
// creation. After each kill the host starts again, which finishes or undoes what was pending, and
// the vault must be the old one or the new one, whole: it opens with that vault's password; every
// note, revision, template and file and the search index read back as that vault held them; and
// nothing is left over: no staging folder, journal or temporary file, no blob file that no row
// references. Likewise for the commands that write a blob and its row, or remove them (attaching
// a file, saving a large note, deleting a note): after the restart and an unlock the change is
// wholly there or wholly absent, and no blob file is left that no row names. And likewise for a
// backup and a note export, outside the vault where no start could clean up: the destination is
// the earlier file whole or the new one whole, and nothing else is left beside it.
//
// GRIX_KILL_TEST_ROUNDS sets the kills per operation (default 10), GRIX_KILL_TEST_SEED the random
// moments (a failure prints the seed of its run).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "support/temp_dir.h"
#include "support/testhost_process.h"
#include "support/vault_helpers.h"
#include "util/file_io.h"

namespace grix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kOldPassword = "old vault password";
constexpr const char* kNewPassword = "new vault password";
constexpr const char* kChangedPassword = "changed password";

fs::path vault_of(const fs::path& home) { return home / "Documents" / "Grix"; }

// A running test host (cheap key derivation) and a client for it.
class Host {
 public:
  explicit Host(const fs::path& home)
      : process_(home, {"GRIX_TESTHOST_CHEAP_KDF=1"}), client_(process_.origin()) {
    client_.set_read_timeout(std::chrono::seconds(120));
  }

  // The status and body of a command's answer (status 0: no answer).
  std::pair<int, std::string> call(const std::string& name, const json& args = json::object()) {
    auto res = client_.Post(("/__ipc/cmd/" + name).c_str(), args.dump(), "application/json");
    if (!res) return {0, ""};
    return {res->status, res->body};
  }

  // The answer of a command that must succeed (raw for bytes, else JSON text).
  std::string ok(const std::string& name, const json& args = json::object()) {
    auto [status, body] = call(name, args);
    if (status != 200) throw std::runtime_error(name + " failed (" + std::to_string(status) + "): " + body);
    return body;
  }
  json value(const std::string& name, const json& args = json::object()) { return json::parse(ok(name, args)); }

  bool unlocks_with(const std::string& password) { return call("unlock_vault", {{"password", password}}).first == 200; }

  // Sends `name` and kills the host `delay` after sending it.
  void kill_during(const std::string& name, const json& args, Clock::duration delay) {
    std::thread request([&] { (void)call(name, args); });
    std::this_thread::sleep_for(delay);
    process_.kill();
    request.join();
  }

  // How long `name` takes from sending to its answer.
  Clock::duration time(const std::string& name, const json& args) {
    const auto start = Clock::now();
    ok(name, args);
    return Clock::now() - start;
  }

 private:
  testing::TestHostProcess process_;
  httplib::Client client_;
};

// Everything a person can read in the unlocked vault, by title or name.
std::map<std::string, std::string> contents(Host& host) {
  std::map<std::string, std::string> out;
  for (const json& summary : host.value("list_notes")) {
    const json note = host.value("get_note", {{"id", summary["id"]}});
    const std::string title = note["title"];
    out["note " + title] = note["body"].get<std::string>() + "|" + note["tags"].dump();
    for (const json& revision : host.value("list_revisions", {{"noteId", summary["id"]}})) {
      out["revision of " + title + " " + revision["created_at"].dump()] +=
          host.value("get_revision", {{"revisionId", revision["id"]}}).get<std::string>() + "|";
    }
  }
  for (const json& file : host.value("list_all_attachments")) {
    out["file " + file["name"].get<std::string>()] = host.ok("get_attachment", {{"fileId", file["id"]}});
  }
  for (const json& summary : host.value("list_templates")) {
    out["template " + summary["id"].get<std::string>()] = host.value("get_template", {{"id", summary["id"]}})["body"];
  }
  out["search index"] = host.value("load_search_index").dump();
  out["folders"] = std::to_string(host.value("list_folders").size());
  return out;
}

// The keys whose values differ between `a` and `b` (present in one only, or with other values):
// what a failure shows instead of whole files.
std::vector<std::string> differing_keys(const std::map<std::string, std::string>& a,
                                        const std::map<std::string, std::string>& b) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : a) {
    auto other = b.find(key);
    if (other == b.end() || other->second != value) keys.push_back(key);
  }
  for (const auto& [key, value] : b) {
    if (!a.contains(key)) keys.push_back(key);
  }
  return keys;
}

// A vault with a little of everything, and files large enough that restoring or re-keying takes
// a while.
void fill(Host& host, const fs::path& scratch, const std::string& tag, std::mt19937& random) {
  for (int i = 0; i < 12; ++i) {
    const std::string id = host.value("create_note", {{"title", tag + " note " + std::to_string(i)},
                                                      {"body", tag + " body " + std::string(2000, 'a' + i)},
                                                      {"tags", json::array({tag, "t" + std::to_string(i)})}});
    if (i % 3 == 0) host.ok("capture_revision", {{"noteId", id}});
  }
  for (int i = 0; i < 8; ++i) {
    std::string bytes(150 * 1024 + i, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const fs::path source = scratch / (tag + std::to_string(i) + ".bin");
    if (!write_file_atomic(source, as_bytes(bytes)).ok()) throw std::runtime_error("cannot write " + source.string());
    host.ok("attach_file", {{"filePath", source.string()},
                            {"name", tag + " file " + std::to_string(i)},
                            {"mimeType", "application/octet-stream"}});
  }
  host.ok("create_template", {{"name", tag + " template"}, {"description", "d"}, {"body", tag + " template body"}});
  host.ok("save_search_index", {{"data", json::array({json{{"id", tag}}}).dump()}});
}

// What a kill must never leave once the host has started again: no staging folder, journal or
// temporary file.
void expect_no_leftovers(const fs::path& home, const std::string& what) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home / "Documents", ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    EXPECT_FALSE(name.starts_with(".grix-") || name.find(".tmp-") != std::string::npos ||
                 name.find(".rekey-") != std::string::npos)
        << what << ": " << it->path();
  }
}

// Nor a blob file that no row names.
void expect_no_unreferenced_blobs(const fs::path& home, const std::string& what) {
  if (fs::exists(vault_of(home) / "grix.db")) {
    EXPECT_EQ(testing::unreferenced_blob_files(vault_of(home)), std::set<std::string>{}) << what;
  }
}

// When the blob files that a kill left without a row are gone: already at the start (a change with a
// journal, settled before anything reads the vault), or once the vault is unlocked (a command cut
// off between writing a blob and its row, or between a row and its file).
enum class BlobsGone { kAtStart, kAtUnlock };

class KillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new World();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  // The old vault, the backup of the new one, and what each holds; each made once, when a test
  // first needs it.
  struct World {
    testing::TempDir root;
    std::uint32_t seed = seed_of_run();
    std::mt19937 random{seed};
    std::optional<fs::path> old_home;
    std::optional<fs::path> backup;
    std::map<std::string, std::string> old_contents;
    std::map<std::string, std::string> new_contents;

    static std::uint32_t seed_of_run() {
      const char* text = std::getenv("GRIX_KILL_TEST_SEED");
      return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
    }

    fs::path make_vault(const std::string& tag, const char* password, std::map<std::string, std::string>& kept) {
      const fs::path home = root.path() / tag;
      fs::create_directories(home);
      Host host(home);
      host.ok("create_vault", {{"password", password}});
      host.ok("unlock_vault", {{"password", password}});
      fill(host, root.path(), tag, random);
      kept = contents(host);
      return home;
    }

    const fs::path& old_vault() {
      if (!old_home) old_home = make_vault("old", kOldPassword, old_contents);
      return *old_home;
    }

    const fs::path& new_backup() {
      if (!backup) {
        const fs::path home = make_vault("new", kNewPassword, new_contents);
        backup = root.path() / "new.grix";
        Host host(home);
        host.ok("unlock_vault", {{"password", kNewPassword}});
        host.ok("export_vault", {{"destPath", backup->string()}});
      }
      return *backup;
    }
  };

  static int rounds() {
    const char* text = std::getenv("GRIX_KILL_TEST_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 10;
  }

  // A fresh copy of the old vault's home, its host started and the vault unlocked.
  static std::unique_ptr<Host> unlocked_old_vault(const fs::path& home) {
    fs::copy(world_->old_vault(), home, fs::copy_options::recursive);
    auto host = std::make_unique<Host>(home);
    host->ok("unlock_vault", {{"password", kOldPassword}});
    return host;
  }

  // The id of the old vault's note with `title`.
  static std::string old_note_id(const std::string& title) {
    testing::TempDir home;
    auto host = unlocked_old_vault(home.path());
    for (const json& summary : host->value("list_notes")) {
      if (summary["title"] == title) return summary["id"];
    }
    throw std::runtime_error("no note " + title);
  }

  // Runs `rounds()` kills of `command` at moments spread over its usual duration (from sending
  // the request to its answer): `prepare` makes
  // the home and starts the host (a unique_ptr<Host>); `check` judges the home after the restart
  // (unlocking it where `blobs_gone` is kAtUnlock) and names the outcome.
  template <class Prepare, class Check>
  void kill_rounds(const std::string& command, const json& args, Prepare prepare, Check check,
                   BlobsGone blobs_gone = BlobsGone::kAtStart) {
    SCOPED_TRACE("GRIX_KILL_TEST_SEED=" + std::to_string(world_->seed));
    std::mt19937 random(world_->seed ^ static_cast<std::uint32_t>(std::hash<std::string>{}(command)));
    // The shortest of three runs: a moment when the machine was busy elsewhere would push most
    // kills past the end.
    Clock::duration duration = Clock::duration::max();
    for (int run = 0; run < 3; ++run) {
      testing::TempDir home;
      duration = std::min(duration, prepare(home.path())->time(command, args));
    }
    std::map<std::string, int> outcomes;
    for (int round = 0; round < rounds(); ++round) {
      // Some land after the end, where the change must simply stand.
      const auto delay = std::chrono::duration_cast<Clock::duration>(
          duration * std::uniform_real_distribution<double>(0.0, 1.5)(random));
      const std::string what = command + " killed after " +
                               std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                               " us";
      testing::TempDir home;
      prepare(home.path())->kill_during(command, args, delay);
      Host restarted(home.path());
      expect_no_leftovers(home.path(), what);
      if (blobs_gone == BlobsGone::kAtStart) expect_no_unreferenced_blobs(home.path(), what);
      ++outcomes[check(restarted, what)];
      if (blobs_gone == BlobsGone::kAtUnlock) expect_no_unreferenced_blobs(home.path(), what);
    }
    std::cout << "[ kills    ] " << command << ": " << rounds() << " kills over "
              << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() << " ms;";
    for (const auto& [outcome, count] : outcomes) std::cout << " " << outcome << " " << count;
    std::cout << std::endl;
  }

  static World* world_;
};

KillTest::World* KillTest::world_ = nullptr;

TEST_F(KillTest, ARestoreIsWhollyOldOrWhollyNew) {
  kill_rounds(
      "import_vault", {{"zipPath", world_->new_backup().string()}},
      unlocked_old_vault,
      [](Host& host, const std::string& what) -> std::string {
        if (host.unlocks_with(kOldPassword)) {
          EXPECT_EQ(contents(host), world_->old_contents) << what;
          return "old";
        }
        EXPECT_TRUE(host.unlocks_with(kNewPassword)) << what;
        EXPECT_EQ(contents(host), world_->new_contents) << what;
        return "new";
      });
}

TEST_F(KillTest, APasswordChangeIsWhollyOldOrWhollyNew) {
  kill_rounds(
      "change_password", {{"currentPassword", kOldPassword}, {"newPassword", kChangedPassword}},
      unlocked_old_vault,
      [](Host& host, const std::string& what) -> std::string {
        const bool old = host.unlocks_with(kOldPassword);
        EXPECT_TRUE(old || host.unlocks_with(kChangedPassword)) << what;
        EXPECT_EQ(contents(host), world_->old_contents) << what;
        return old ? "old" : "new";
      });
}

TEST_F(KillTest, ACreationLeavesNoVaultOrAWholeOne) {
  kill_rounds(
      "create_vault", {{"password", kNewPassword}}, [](const fs::path& home) { return std::make_unique<Host>(home); },
      [](Host& host, const std::string& what) -> std::string {
        const bool existed = host.value("vault_exists").get<bool>();
        if (!existed) host.ok("create_vault", {{"password", kNewPassword}});
        EXPECT_TRUE(host.unlocks_with(kNewPassword)) << what;
        std::vector<std::string> folders;
        for (const json& folder : host.value("list_folders")) folders.push_back(folder["name"]);
        EXPECT_EQ(folders, (std::vector<std::string>{"Personal", "Work", "Archive"})) << what;
        return existed ? "new" : "none";
      });
}

// A file of `size` random bytes at `path`, returned.
std::string random_file(const fs::path& path, std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  if (!write_file_atomic(path, as_bytes(bytes)).ok()) throw std::runtime_error("cannot write " + path.string());
  return bytes;
}

TEST_F(KillTest, AnAttachedFileIsWhollyThereOrLeavesNoBlobBehind) {
  const fs::path source = world_->root.path() / "attached.bin";
  const std::string bytes = random_file(source, std::size_t{1} << 20, world_->random);
  json data = json::array();
  for (unsigned char c : bytes) data.push_back(c);
  const std::vector<std::pair<std::string, json>> commands = {
      {"attach_file", {{"filePath", source.string()}, {"name", "attached"}, {"mimeType", "application/octet-stream"}}},
      {"attach_file_bytes", {{"name", "attached"}, {"mimeType", "application/octet-stream"}, {"data", data}}},
  };
  world_->old_vault();
  std::map<std::string, std::string> attached = world_->old_contents;
  attached["file attached"] = bytes;
  for (const auto& [command, args] : commands) {
    kill_rounds(
        command, args, unlocked_old_vault,
        [&](Host& host, const std::string& what) -> std::string {
          EXPECT_TRUE(host.unlocks_with(kOldPassword)) << what;
          const auto now = contents(host);
          if (now == world_->old_contents) return "none";
          EXPECT_EQ(differing_keys(now, attached), std::vector<std::string>{}) << what;
          return "attached";
        },
        BlobsGone::kAtUnlock);
  }
}

TEST_F(KillTest, ADeletedNoteIsWhollyThereOrWhollyGone) {
  const std::string title = "old note 3";  // one with a revision
  const std::string id = old_note_id(title);
  std::map<std::string, std::string> deleted = world_->old_contents;
  std::erase_if(deleted, [&](const auto& item) {
    return item.first == "note " + title || item.first.starts_with("revision of " + title + " ");
  });
  ASSERT_EQ(deleted.size() + 2, world_->old_contents.size());
  kill_rounds(
      "delete_note", {{"id", id}}, unlocked_old_vault,
      [&](Host& host, const std::string& what) -> std::string {
        EXPECT_TRUE(host.unlocks_with(kOldPassword)) << what;
        const auto now = contents(host);
        if (now == world_->old_contents) return "there";
        EXPECT_EQ(differing_keys(now, deleted), std::vector<std::string>{}) << what;
        return "gone";
      },
      BlobsGone::kAtUnlock);
}

// A save of a large body: the body file takes long enough to write that kills land all through it.
TEST_F(KillTest, ASavedNoteIsWhollyOldOrWhollyNew) {
  const std::string id = old_note_id("old note 3");
  testing::TempDir probe;
  std::string folder;
  {
    auto host = unlocked_old_vault(probe.path());
    folder = host->value("list_folders").at(1)["id"];
  }
  std::string body;
  for (int i = 0; body.size() < 8'700'000; ++i) body += "line " + std::to_string(i) + " of the saved note\n";
  const json args = {{"id", id}, {"title", "saved note"}, {"body", body}, {"folderId", folder}};
  std::map<std::string, std::string> saved;
  {
    testing::TempDir home;
    auto host = unlocked_old_vault(home.path());
    host->ok("update_note", args);
    saved = contents(*host);
  }
  kill_rounds(
      "update_note", args, unlocked_old_vault,
      [&](Host& host, const std::string& what) -> std::string {
        EXPECT_TRUE(host.unlocks_with(kOldPassword)) << what;
        const auto now = contents(host);
        const json note_folder = host.value("get_note", {{"id", id}})["folder_id"];
        if (now == world_->old_contents && note_folder.is_null()) return "old";
        EXPECT_EQ(differing_keys(now, saved), std::vector<std::string>{}) << what;
        EXPECT_EQ(note_folder, folder) << what;
        return "new";
      },
      BlobsGone::kAtUnlock);
}

// A folder outside the vault holding one earlier file at `name`, made afresh before every run.
class ExportFolder {
 public:
  ExportFolder(const fs::path& folder, std::string name, std::string earlier)
      : folder_(folder), name_(std::move(name)), earlier_(std::move(earlier)) {}

  fs::path destination() const { return folder_ / name_; }

  void reset() const {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (!write_file_atomic(destination(), as_bytes(earlier_)).ok()) throw std::runtime_error("cannot write");
  }

  // "old" or "new" when the destination is the earlier file whole or passes `is_new`, and the
  // folder holds nothing else; "broken" otherwise.
  template <class IsNew>
  std::string judge(IsNew is_new, const std::string& what) const {
    std::vector<std::string> names;
    std::vector<fs::path> replacing;  // complete new content killed between its link and its rename
    for (const auto& item : fs::directory_iterator(folder_)) {
      const std::string file = item.path().filename().string();
      if (file == name_) {
        names.push_back(file);
        continue;
      }
      auto left = read_file(item.path());
      if (file.starts_with("." + name_ + ".tmp-") && left.ok() && is_new(*left)) {
        replacing.push_back(item.path());
        continue;
      }
      names.push_back(file + " (" + std::to_string(fs::file_size(item.path())) + " bytes)");
    }
    EXPECT_EQ(names, std::vector<std::string>{name_}) << what << ": something was left beside the export";
    auto content = read_file(destination());
    if (!replacing.empty()) {
      // Only possible in the instant before the rename: the destination is still the earlier file,
      // and the next replacement of it clears the hidden copy.
      EXPECT_EQ(replacing.size(), 1u) << what;
      EXPECT_TRUE(content.ok() && as_text(*content) == earlier_) << what << ": a hidden copy beside a replaced file";
      EXPECT_TRUE(write_file_atomic(destination(), as_bytes(earlier_)).ok());
      for (const fs::path& path : replacing) EXPECT_FALSE(fs::exists(path)) << what << ": not cleared by the next write";
      return "old";
    }
    if (content.ok() && as_text(*content) == earlier_) return "old";
    if (content.ok() && is_new(*content)) return "new";
    ADD_FAILURE() << what << ": the destination is neither the earlier file nor the new one, whole";
    return "broken";
  }

 private:
  fs::path folder_;
  std::string name_;
  std::string earlier_;
};

// A backup that the project's reader opens and whose every entry decodes to its size and CRC-32.
bool is_whole_backup(const Bytes& content) {
  auto reader = archive::ZipReader::open_memory(content);
  if (!reader.ok() || reader->entries().empty() || reader->entries().front().name != "grix.db") return false;
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    if (!reader->read_entry_bytes(i, std::uint64_t{1} << 30).ok()) return false;
  }
  return true;
}

TEST_F(KillTest, ABackupLeavesTheEarlierFileOrTheNewOneWhole) {
  const ExportFolder exports(world_->root.path() / "backups", "backup.grix", "the earlier backup");
  kill_rounds(
      "export_vault", {{"destPath", exports.destination().string()}},
      [&](const fs::path& home) {
        exports.reset();
        return unlocked_old_vault(home);
      },
      [&](Host&, const std::string& what) { return exports.judge(is_whole_backup, what); });
}

TEST_F(KillTest, ANoteExportLeavesTheEarlierFileOrTheNewOneWhole) {
  const ExportFolder exports(world_->root.path() / "notes", "note.md", "# the earlier export\n");
  std::string contents;
  for (int i = 0; contents.size() < (std::size_t{8} << 20); ++i) contents += "line " + std::to_string(i) + " of the note\n";
  kill_rounds(
      "write_export_file", {{"path", exports.destination().string()}, {"contents", contents}},
      [&](const fs::path& home) {
        exports.reset();
        return std::make_unique<Host>(home);
      },
      [&](Host&, const std::string& what) {
        return exports.judge([&](const Bytes& content) { return as_text(content) == contents; }, what);
      });
}

}  // namespace
}  // namespace grix
