// Paths the page hands over that would make a command block, fill memory, write where the user did
// not mean, or reach outside the vault through a link planted inside it: one table, each case
// driven through the dispatcher as the page calls it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "commands/attachments.h"
#include "commands/notes.h"
#include "support/app_vault.h"
#include "util/file_io.h"

namespace grix::commands {
namespace {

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
    const ipc::Reply reply = call_within(c.command, call.payload.dump());
    if (call.error) {
      EXPECT_TRUE(reply.is_error()) << c.command << " succeeded";
      if (reply.is_error()) {
        EXPECT_EQ(reply.text(), *call.error);
      }
    } else {
      EXPECT_FALSE(reply.is_error()) << reply.text();
    }
    if (!c.vault_may_change) {
      EXPECT_EQ(app_.files(), vault_before);
    }
    EXPECT_EQ(AppVault::snapshot_tree(kept_), kept_before) << "files outside the vault changed";
    c.check();
    for (const auto& [aside, inside] : planted_) {
      fs::remove(inside);
      fs::rename(aside, inside);
    }
    planted_.clear();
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
  std::vector<std::pair<fs::path, fs::path>> planted_;  // (set aside, link)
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
  return out;
}

TEST_F(HostilePaths, AreRefusedWithoutBlockingOrReachingOutside) {
  for (const Case& c : cases()) run(c);
}

}  // namespace
}  // namespace grix::commands
