// Paths the page hands over that would make a command block, fill memory, write where the user did
// not mean, or reach outside the vault through a link planted inside it: one table, each case
// driven through the dispatcher as the page calls it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "crypto/random.h"
#include "files/attachments.h"
#include "notes/notes.h"
#include "support/app_vault.h"
#include "util/file_io.h"
#include "vault/unlock.h"

namespace grix::commands {
namespace {

using files::attach_file_bytes;

using notes::create_note;

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

constexpr auto kPatience = std::chrono::seconds(20);
const std::string kNul = "path contains a NUL character";
const std::string kNotRegular = "not a regular file";
const std::string kFolder = "Is a directory (os error 21)";
const std::string kInsideVault = "cannot write inside the vault folder";

std::string text_of(const fs::path& path) {
  auto bytes = read_file(path);
  return bytes.ok() ? std::string(as_text(*bytes)) : "<unreadable: " + bytes.message() + ">";
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A listening Unix socket bound to `path`; closed (the name stays) when the fixture ends.
int make_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (fd >= 0 && name.size() < sizeof(address.sun_path)) {
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Whatever a blocked open or read of a named pipe waits for: a writer that writes and goes away.
void release_fifo(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  (void)::write(fd, "x", 1);
  ::close(fd);
}

// Every access to the files and folders below `root` from the moment it is made: an open (a read,
// a listing), a change, a creation, a removal or a move, by any process.
class OutsideWatch {
 public:
  explicit OutsideWatch(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // Listed before the first watch, so that the listing itself is not reported.
    std::vector<fs::path> folders{root};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) watch(folder);
  }
  OutsideWatch(const OutsideWatch&) = delete;
  OutsideWatch& operator=(const OutsideWatch&) = delete;
  ~OutsideWatch() { ::close(fd_); }

  // What happened so far, as "<path>: <event mask>".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const fs::path folder = folders_.count(event->wd) != 0 ? folders_[event->wd] : fs::path("?");
        out.push_back((folder / (event->len != 0 ? event->name : "")).string() + ": " + std::to_string(event->mask));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return out;
  }

 private:
  void watch(const fs::path& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(),
                                       IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_OPEN | IN_CREATE | IN_DELETE |
                                           IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF);
    EXPECT_GE(wd, 0) << folder;
    folders_[wd] = folder;
  }

  int fd_;
  std::map<int, fs::path> folders_;
};

// What a case sends, and the error text it must get back (none: the call must succeed).
struct Call {
  json payload;
  std::optional<std::string> error;
};

struct Case {
  std::string label;
  std::string command;
  // Prepares what the case needs (files, a planted link) and returns the call.
  std::function<Call()> prepare;
  // Further checks after the call.
  std::function<void()> check = [] {};
  // Whether the call may change the vault folder (a successful backup records its time).
  bool vault_may_change = false;
  // Checks of the answer of a call that succeeded.
  std::function<void(const json&)> check_answer = [](const json&) {};
};

class HostilePaths : public ::testing::Test {
 protected:
  HostilePaths() {
    fs::create_directories(outside_);
    fs::create_directories(kept_);
    EXPECT_TRUE(write_file_atomic(real_file_, to_bytes("real")).ok());
    make_fifo(outside_ / "pipe");
    socket_fd_ = make_socket(outside_ / "socket");
    EXPECT_GE(socket_fd_, 0);
    fs::create_directory_symlink(app_.dir(), outside_ / "alias");
    attachment_ = attach_file_bytes(app_.session(), "a.bin", "", to_bytes("attachment bytes"), std::nullopt)->id;
  }
  ~HostilePaths() override {
    if (socket_fd_ >= 0) ::close(socket_fd_);
  }

  // Runs the call on a thread of its own and fails the test, instead of hanging, when it does not
  // come back: a command blocked on a named pipe would stop every later command of the app.
  ipc::Reply call_within(const std::string& command, const std::string& payload) {
    auto reply = std::async(std::launch::async, [&] { return app_.call(command, payload); });
    if (reply.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << command << " blocked";
      for (const auto& item : fs::directory_iterator(outside_)) {
        if (item.is_fifo()) release_fifo(item.path());
      }
    }
    return reply.get();
  }

  void run(const Case& c) {
    SCOPED_TRACE(c.label);
    const Call call = c.prepare();
    app_.env().reports->clear();
    const auto vault_before = app_.files();
    const auto kept_before = AppVault::snapshot_tree(kept_);
    std::vector<std::string> touched_outside;
    ipc::Reply reply = ipc::Reply::null();
    {
      OutsideWatch watch(kept_);
      reply = call_within(c.command, call.payload.dump());
      touched_outside = watch.events();
    }
    EXPECT_EQ(touched_outside, std::vector<std::string>{}) << "files outside the vault were opened or changed";
    if (call.error) {
      EXPECT_TRUE(reply.is_error()) << c.command << " succeeded";
      if (reply.is_error()) {
        EXPECT_EQ(reply.text(), *call.error);
      }
    } else {
      EXPECT_FALSE(reply.is_error()) << reply.text();
      if (!reply.is_error()) c.check_answer(reply.text().empty() ? json() : json::parse(reply.text()));
    }
    if (!c.vault_may_change) {
      EXPECT_EQ(app_.files(), vault_before);
    }
    EXPECT_EQ(AppVault::snapshot_tree(kept_), kept_before) << "files outside the vault changed";
    for (const auto& [aside, inside] : planted_) {
      std::error_code ec;
      fs::remove(inside, ec);
      if (!aside.empty()) fs::rename(aside, inside, ec);
    }
    planted_.clear();
    c.check();
    if (fs::exists(app_.dir() / "grix.db") && !app_.state().is_unlocked()) app_.unlock();
  }

  // A note with one revision, and files outside the vault at the places where a link planted
  // inside the vault would lead: kept/precious.bin and kept/<note id>/precious.bin.
  std::string note_with_targets_outside() {
    const std::string note = *create_note(app_.session(), "t", "body", std::nullopt, std::nullopt);
    EXPECT_EQ(app_.value("capture_revision", json{{"noteId", note}}.dump()), nullptr);
    fs::create_directories(kept_ / note);
    EXPECT_TRUE(write_file_atomic(kept_ / note / "precious.bin", to_bytes("precious")).ok());
    EXPECT_TRUE(write_file_atomic(kept_ / "precious.bin", to_bytes("precious")).ok());
    return note;
  }

  // Puts a link to `target` where `inside` was; the folder or file that was there is set aside
  // and comes back after the case.
  void plant(const fs::path& inside, const fs::path& target) {
    const fs::path aside = inside.string() + ".aside";
    fs::rename(inside, aside);
    fs::create_symlink(target, inside);
    planted_.emplace_back(aside, inside);
  }

  // Moves the vault's own `place` (a path below the vault folder) out to the watched folder and
  // leaves a link to it there: a command that followed the link would find the real file, and
  // could read, write or remove it. It comes back after the case.
  void move_out(const std::string& place) {
    std::string flat = place;
    std::replace(flat.begin(), flat.end(), '/', '_');
    const fs::path inside = app_.dir() / place;
    const fs::path outside = kept_ / ("moved-" + flat);
    fs::rename(inside, outside);
    fs::create_symlink(outside, inside);
    planted_.emplace_back(outside, inside);
  }

  std::string attachment_blob() {
    auto conn = db::Connection::open(vault::database_path(app_.dir()), db::OpenMode::kMustExist);
    auto stmt = conn->prepare("SELECT blob_id FROM attachments WHERE id = ?1");
    EXPECT_TRUE(stmt.ok() && stmt->bind_all(attachment_).ok() && stmt->step_row().ok());
    return *stmt->get_text(0);
  }

  // The one revision file of `note`, below the vault folder.
  std::string revision_file_of(const std::string& note) {
    const fs::path folder = app_.dir() / "blobs" / "revisions" / note;
    for (const auto& item : fs::directory_iterator(folder)) {
      return "blobs/revisions/" + note + "/" + item.path().filename().string();
    }
    ADD_FAILURE() << "no revision file in " << folder;
    return "";
  }

  std::string body_blob_of(const std::string& note) {
    auto conn = db::Connection::open(vault::database_path(app_.dir()), db::OpenMode::kMustExist);
    auto stmt = conn->prepare("SELECT body_blob_id FROM notes WHERE id = ?1");
    EXPECT_TRUE(stmt.ok() && stmt->bind_all(note).ok() && stmt->step_row().ok());
    return *stmt->get_text(0);
  }

  std::vector<Case> cases();

  AppVault app_;
  const fs::path outside_ = app_.temp_root() / "outside";
  const fs::path kept_ = app_.temp_root() / "kept";
  const fs::path real_file_ = outside_ / "real.txt";
  int socket_fd_ = -1;
  std::string attachment_;
  std::vector<std::pair<fs::path, fs::path>> planted_;  // (set aside or nothing, link)
};

std::vector<Case> HostilePaths::cases() {
  std::vector<Case> out;
  const fs::path revisions = app_.dir() / "blobs" / "revisions";

  // ---- sources: a file to attach, an archive to restore
  struct Source {
    std::string label;
    std::string path;
    std::string attach_error;
    std::string import_error;
  };
  const std::string not_regular_archive = "invalid Zip archive: not a regular file";
  const std::vector<Source> sources = {
      {"a NUL", real_file_.string() + std::string("\0.zip", 5), kNul, kNul},  // the part before it exists
      {"a named pipe", (outside_ / "pipe").string(), kNotRegular, not_regular_archive},
      {"/dev/zero", "/dev/zero", kNotRegular, not_regular_archive},
      {"a socket", (outside_ / "socket").string(), kNotRegular, not_regular_archive},
      {"a folder", outside_.string(), kFolder, kFolder},
  };
  for (const Source& s : sources) {
    out.push_back({"attach_file from " + s.label, "attach_file", [=] {
                     return Call{{{"filePath", s.path}, {"name", "n"}, {"mimeType", ""}}, s.attach_error};
                   }});
    out.push_back({"bulk_attach_files skips " + s.label, "bulk_attach_files",
                   [=] { return Call{{{"filePaths", {s.path}}}, std::nullopt}; }, [this, s] {
                     EXPECT_EQ(*app_.env().reports,
                               std::vector<std::string>{"Skipping " + s.path + ": " + s.attach_error});
                   }});
    out.push_back({"import_vault from " + s.label, "import_vault",
                   [=] { return Call{{{"zipPath", s.path}}, s.import_error}; },
                   [this] { EXPECT_TRUE(app_.state().is_unlocked()); }});
  }

  // ---- destinations: an exported file, a backup, a note export
  struct Destination {
    std::string command;
    std::function<json(const std::string&)> payload;
    std::function<void(const fs::path&)> expect_written;
  };
  const std::vector<Destination> destinations = {
      {"export_attachment", [this](const std::string& p) { return json{{"fileId", attachment_}, {"destPath", p}}; },
       [](const fs::path& p) { EXPECT_EQ(text_of(p), "attachment bytes"); }},
      {"export_vault", [](const std::string& p) { return json{{"destPath", p}}; },
       [](const fs::path& p) { EXPECT_TRUE(archive::ZipReader::open_file(p).ok()); }},
      {"write_export_file", [](const std::string& p) { return json{{"path", p}, {"contents", "# note"}}; },
       [](const fs::path& p) { EXPECT_EQ(text_of(p), "# note"); }},
  };
  for (const Destination& d : destinations) {
    const fs::path cut = outside_ / (d.command + ".out");
    out.push_back({d.command + " to a path with a NUL", d.command,
                   [=] { return Call{d.payload(cut.string() + std::string("\0tail", 5)), kNul}; },
                   [=] { EXPECT_FALSE(fs::exists(fs::symlink_status(cut))); }});
    const fs::path pipe = outside_ / (d.command + ".pipe");
    out.push_back({d.command + " over a named pipe", d.command,
                   [=] {
                     make_fifo(pipe);
                     return Call{d.payload(pipe.string()), std::nullopt};
                   },
                   [=] {
                     EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pipe)));  // replaced, never opened
                     d.expect_written(pipe);
                   },
                   /*vault_may_change=*/true});
    out.push_back({d.command + " over a folder", d.command,
                   [=, this] { return Call{d.payload(outside_.string()), kFolder}; }});
    for (const fs::path& inside : {app_.dir() / "grix.db", app_.dir() / "blobs" / "new" / "x.bin",
                                   outside_ / "alias" / "settings.dat", app_.dir() / "blobs" / ".."}) {
      out.push_back({d.command + " to " + inside.string(), d.command,
                     [=] { return Call{d.payload(inside.string()), kInsideVault}; },
                     [=, this] { EXPECT_FALSE(fs::exists(app_.dir() / "blobs" / "new")); }});
    }
  }

  // ---- links planted inside the vault, leading to a folder outside whose files must survive
  out.push_back({"delete_note with a link at blobs/revisions", "delete_note", [=, this] {
                   const std::string note = note_with_targets_outside();
                   plant(revisions, kept_);
                   return Call{{{"id", note}}, std::nullopt};
                 }, [] {}, /*vault_may_change=*/true});
  out.push_back({"capture_revision with a link at blobs/revisions", "capture_revision", [=, this] {
                   const std::string note = note_with_targets_outside();
                   plant(revisions, kept_);
                   return Call{{{"noteId", note}}, "blobs/revisions in the vault folder is a symbolic link"};
                 }});
  out.push_back({"delete_note with a link at a note's revision folder", "delete_note", [=, this] {
                   const std::string note = note_with_targets_outside();
                   plant(revisions / note, kept_ / note);
                   return Call{{{"id", note}}, std::nullopt};
                 }, [] {}, /*vault_may_change=*/true});
  out.push_back({"capture_revision with a link at a note's revision folder", "capture_revision", [=, this] {
                   const std::string note = note_with_targets_outside();
                   plant(revisions / note, kept_ / note);
                   return Call{{{"noteId", note}},
                               "blobs/revisions/" + note + " in the vault folder is a symbolic link"};
                 }});
  for (const std::string command : {"get_note", "update_note", "capture_revision", "delete_note"}) {
    out.push_back({command + " with a link at the note's body file", command, [=, this] {
                     const std::string note = note_with_targets_outside();
                     const std::string body = "blobs/" + body_blob_of(note) + ".bin";
                     plant(app_.dir() / body, kept_ / "precious.bin");
                     const std::string refused = body + " in the vault folder is a symbolic link";
                     if (command == "get_note") return Call{{{"id", note}}, refused};
                     if (command == "update_note") return Call{{{"id", note}, {"title", "t"}, {"body", "b"}}, refused};
                     if (command == "capture_revision") return Call{{{"noteId", note}}, refused};
                     return Call{{{"id", note}}, std::nullopt};  // the row goes; the link is left alone
                   }, [] {}, /*vault_may_change=*/command == "delete_note"});
  }
  out.push_back({"load_search_index with a link at search_index.bin", "load_search_index", [=, this] {
                   EXPECT_EQ(app_.value("save_search_index", json{{"data", "[]"}}.dump()), nullptr);
                   EXPECT_TRUE(write_file_atomic(kept_ / "precious.bin", to_bytes("precious")).ok());
                   plant(app_.dir() / "search_index.bin", kept_ / "precious.bin");
                   return Call{json::object(), "search_index.bin in the vault folder is a symbolic link"};
                 }});

  // ---- the vault's own files moved out, a link left in their place, for every other command that
  // reads, writes or removes files of the vault: the re-encryption of a password change, the
  // database and its MAC, the settings file, the journal, the storage figures, the backup and the
  // deletion of the vault
  const std::string linked = " in the vault folder is a symbolic link";
  const json change = {{"currentPassword", AppVault::kPassword}, {"newPassword", "another password"}};
  // Undone whole: the old password opens the vault, no new blob file stays (the undo may remove
  // unused ones that earlier cases left), no journal.
  const auto still_the_old_password = [this](const std::set<std::string>& unreferenced_before) {
    EXPECT_TRUE(vault::unlock_with_password(AppVault::kPassword, app_.dir(), app_.state().env().vault_env()).ok());
    const std::set<std::string> unreferenced = testing::unreferenced_blob_files(app_.dir());
    EXPECT_TRUE(std::includes(unreferenced_before.begin(), unreferenced_before.end(), unreferenced.begin(),
                              unreferenced.end()))
        << "a blob file the change made is left";
    EXPECT_FALSE(fs::exists(fs::symlink_status(app_.dir() / ".grix-journal")));
  };
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> rekeyed = {
      {"blobs", [](const std::string&) { return "blobs"; }},
      {"a note's body file", [this](const std::string& note) { return "blobs/" + body_blob_of(note) + ".bin"; }},
      {"a file's content", [this](const std::string&) { return "blobs/" + attachment_blob() + ".bin"; }},
      {"blobs/revisions", [](const std::string&) { return "blobs/revisions"; }},
      {"a note's revision folder", [](const std::string& note) { return "blobs/revisions/" + note; }},
      {"a revision file", [this](const std::string& note) { return revision_file_of(note); }},
      {"search_index.bin", [this](const std::string&) {
         EXPECT_EQ(app_.value("save_search_index", json{{"data", "[]"}}.dump()), nullptr);
         return "search_index.bin";
       }},
  };
  for (const auto& entry : rekeyed) {
    const std::string& label = entry.first;
    const auto& place_of = entry.second;  // a plain reference: lambdas cannot capture bindings in every compiler
    auto unreferenced = std::make_shared<std::set<std::string>>();
    out.push_back({"change_password with a link at " + label, "change_password", [=, this] {
                     const std::string place = place_of(note_with_targets_outside());
                     *unreferenced = testing::unreferenced_blob_files(app_.dir());
                     move_out(place);
                     return Call{change, place + linked};
                   }, [=] { still_the_old_password(*unreferenced); }, /*vault_may_change=*/true});
  }
  out.push_back({"unlock_vault with a link at grix.db.mac", "unlock_vault", [=, this] {
                   move_out("grix.db.mac");
                   app_.call("lock_vault");
                   return Call{{{"password", AppVault::kPassword}}, std::nullopt};
                 }, [this] { EXPECT_TRUE(app_.state().is_unlocked()); }, /*vault_may_change=*/true});
  for (const std::string name : {"grix.db", "grix.db-journal"}) {
    out.push_back({"unlock_vault with a link at " + name, "unlock_vault", [=, this] {
                     if (name == "grix.db") {
                       move_out(name);
                     } else {  // a journal to be: what it points at does not exist yet
                       fs::create_symlink(kept_ / "journal-to-be", app_.dir() / name);
                       planted_.emplace_back(fs::path(), app_.dir() / name);
                     }
                     app_.call("lock_vault");
                     return Call{{{"password", AppVault::kPassword}}, name + linked};
                   }});
  }
  out.push_back({"create_note with a link at grix.db-journal", "create_note", [=, this] {
                   fs::create_symlink(kept_ / "journal-to-be", app_.dir() / "grix.db-journal");
                   planted_.emplace_back(fs::path(), app_.dir() / "grix.db-journal");
                   return Call{{{"title", "t"}, {"body", "b"}}, "grix.db-journal" + linked};
                 }});
  out.push_back({"unlock_vault with a link at the journal", "unlock_vault", [=, this] {
                   const fs::path journal = kept_ / "journal";
                   EXPECT_TRUE(write_file_atomic(journal, to_bytes(R"({"operation":"restore","phase":"install",)"
                                                                   R"("staging":".grix-import-)" +
                                                                   crypto::new_uuid_v4() + "\"}")).ok());
                   fs::create_symlink(journal, app_.dir() / ".grix-journal");
                   planted_.emplace_back(fs::path(), app_.dir() / ".grix-journal");
                   app_.call("lock_vault");
                   return Call{{{"password", AppVault::kPassword}},
                               "cannot finish the interrupted change of the vault: its journal " +
                                   (app_.dir() / ".grix-journal").string() + " cannot be read: .grix-journal" + linked};
                 }});
  out.push_back({"load_settings with a link at settings.dat", "load_settings", [=, this] {
                   EXPECT_EQ(app_.value("save_settings", json{{"settings", app_.value("load_settings")}}.dump()), nullptr);
                   move_out("settings.dat");
                   return Call{json::object(), "settings.dat" + linked};
                 }});
  out.push_back({"save_settings with a link at settings.dat", "save_settings", [=, this] {
                   const json settings = app_.value("load_settings");
                   move_out("settings.dat");
                   return Call{{{"settings", settings}}, std::nullopt};
                 }, [this] { EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app_.dir() / "settings.dat"))); },
                 /*vault_may_change=*/true});
  out.push_back({"get_storage_stats with a link at blobs", "get_storage_stats", [=, this] {
                   note_with_targets_outside();
                   move_out("blobs");
                   return Call{json::object(), std::nullopt};
                 }, [] {}, false, [](const json& stats) {
                   EXPECT_EQ(stats["notes_bytes"], 0);
                   EXPECT_EQ(stats["attachments_bytes"], 0);
                 }});
  const fs::path backup = outside_ / "backup.grix";
  const auto entries_of = [](const fs::path& archive) {
    std::vector<std::string> names;
    auto reader = archive::ZipReader::open_file(archive);
    EXPECT_TRUE(reader.ok()) << reader.message();
    if (reader.ok()) {
      for (const auto& entry : reader->entries()) names.push_back(entry.name);
    }
    return names;
  };
  out.push_back({"export_vault with a link at blobs", "export_vault", [=, this] {
                   move_out("blobs");
                   return Call{{{"destPath", backup.string()}}, "blobs" + linked};
                 }});
  for (const std::string label : {"a note's body file", "a note's revision folder"}) {
    auto moved = std::make_shared<std::string>();
    out.push_back({"export_vault with a link at " + label, "export_vault", [=, this] {
                     const std::string note = note_with_targets_outside();
                     *moved = label == "a note's body file" ? "blobs/" + body_blob_of(note) + ".bin"
                                                            : "blobs/revisions/" + note;
                     move_out(*moved);
                     return Call{{{"destPath", backup.string()}}, std::nullopt};
                   }, [=] {
                     const std::vector<std::string> names = entries_of(backup);
                     EXPECT_TRUE(std::find(names.begin(), names.end(), "grix.db") != names.end());
                     for (const std::string& name : names) EXPECT_FALSE(name.starts_with(*moved)) << name;
                   }, /*vault_may_change=*/true});
  }
  // Last: the vault is gone afterwards.
  out.push_back({"delete_vault with links at blobs and settings.dat", "delete_vault", [=, this] {
                   note_with_targets_outside();
                   EXPECT_EQ(app_.value("save_settings", json{{"settings", app_.value("load_settings")}}.dump()), nullptr);
                   move_out("blobs");
                   move_out("settings.dat");
                   return Call{{{"password", AppVault::kPassword}}, std::nullopt};
                 }, [this] {
                   EXPECT_FALSE(fs::exists(app_.dir() / "grix.db"));
                   EXPECT_FALSE(fs::exists(fs::symlink_status(app_.dir() / "blobs")));
                 }, /*vault_may_change=*/true});
  return out;
}

TEST_F(HostilePaths, AreRefusedWithoutBlockingOrReachingOutside) {
  for (const Case& c : cases()) run(c);
}

}  // namespace
}  // namespace grix::commands
