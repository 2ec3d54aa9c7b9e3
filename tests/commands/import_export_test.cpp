/*
 * Exercises backing up a vault to a zip archive and restoring one, mostly through the app's JSON
 * commands and directly where writer options or faults must be passed in. Small helpers read
 * archives and files back as text, FilledVault supplies a source vault with varied contents, and
 * readable_contents turns an unlocked vault into a map that can be compared before and after a
 * round trip. Successful imports lock the vault, so later reads unlock it first. Failure cases
 * take a snapshot beforehand and compare it afterwards: a failed export must keep the earlier
 * backup and its recorded time, a failed import the old files and the session keys.
 */
#include "commands/import_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "archive/zip_test_support.h"
#include "commands/interrupted.h"
#include "notes/search_index.h"
#include "commands/settings.h"
#include "files/attachments.h"
#include "notes/history.h"
#include "notes/notes.h"
#include "notes/templates.h"
#include "support/app_vault.h"
#include "support/crash_points.h"
#include "tags/file_tags.h"
#include "util/file_io.h"
#include "util/json_writer.h"

namespace grix::commands {
namespace {

using files::Attachment;
using notes::load_search_index;
using notes::save_search_index;
using files::attach_file_bytes;
using files::get_attachment;
using files::list_all_attachments;

using notes::Note;
using notes::NoteSummary;
using notes::RevisionInfo;
using notes::TemplateSummary;
using notes::capture_revision;
using notes::create_note;
using notes::create_template;
using notes::get_note;
using notes::get_revision;
using notes::get_template;
using notes::list_notes;
using notes::list_revisions;
using notes::list_templates;

namespace fs = std::filesystem;
using archive::testing::build_zip;
using archive::testing::RawEntry;
using archive::testing::stored;
using nlohmann::json;
using testing::AppVault;

// Keeps the order in which the reader lists the entries, which the export test relies on. An
// archive that can't be opened records a failure and gives an empty list, so callers that index
// into the result check its size first.
std::vector<std::string> entry_names(const fs::path& archive_path) {
  auto reader = archive::ZipReader::open_file(archive_path);
  EXPECT_TRUE(reader.ok()) << reader.message();
  std::vector<std::string> names;
  if (reader.ok()) {
    for (const auto& entry : reader->entries()) names.push_back(entry.name);
  }
  return names;
}

// Returns the first entry with exactly this name. The reader and the read are dereferenced
// unchecked, so the archive must be known to open. The marker for a missing name is not valid
// JSON, so a caller that parses the result fails there instead of going on with empty settings.
std::string entry_text(const fs::path& archive_path, std::string_view name) {
  auto reader = archive::ZipReader::open_file(archive_path);
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    if (reader->entries()[i].name == name) return std::string(as_text(*reader->read_entry_bytes(i, 1 << 20)));
  }
  return "<no entry>";
}

void write_zip(const fs::path& path, const std::vector<RawEntry>& entries) {
  archive::testing::write_bytes(path, build_zip(entries));
}

// An unreadable file becomes a text holding the error, so a comparison with expected contents
// fails and shows the reason.
std::string text_of(const fs::path& path) {
  auto bytes = read_file(path);
  return bytes.ok() ? std::string(as_text(*bytes)) : "<unreadable: " + bytes.message() + ">";
}

// A vault with something of every kind.
struct FilledVault {
  // Runs after app is constructed and uses its open session. The checks are EXPECT because the
  // fatal ASSERT macros return from the function, which a constructor does not allow. Results that
  // are dereferenced directly must succeed, or the ids kept for later would be meaningless.
  FilledVault() {
    const vault::Session session = app.session();
    note = *create_note(session, "First", R"({"type":"doc","content":[]})", std::nullopt,
                        std::vector<std::string>{"t1"});
    EXPECT_TRUE(capture_revision(session, note).ok());
    EXPECT_TRUE(create_note(session, "Second", "plain body", std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(create_template(session, "Tpl", "desc", "tpl body").ok());
    // The command answers with the new folder's id, which the large attachment is then filed
    // under.
    const std::string folder = app.value("create_file_folder", R"({"name":"Files"})").get<std::string>();
    // Large enough that the exported archive runs past byte 200,000, the position the
    // damaged-archive test alters. The formula gives the same bytes on each run: byte 1 is 7919 >>
    // 5 = 247, byte 2 is 15838 >> 5 = 494, which the cast cuts to 238.
    Bytes big(300000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    attachment = attach_file_bytes(session, "big.bin", "application/octet-stream", big, folder)->id;
    EXPECT_TRUE(tags::set_attachment_tags(session, attachment, {"x", "y"}).ok());
    // The zero-length case, with no type and no folder either: an empty attachment has to survive
    // the round trip too.
    EXPECT_TRUE(attach_file_bytes(session, "empty", "", Bytes{}, std::nullopt).ok());
    EXPECT_TRUE(save_search_index(session, R"([{"id":"n"}])").ok());
    // Values that later checks look for in the archive and in the restored vault. The crash test
    // gives the vault being replaced 42 minutes, so 3 there can only have come from this one.
    AppSettings settings;
    settings.auto_lock_minutes = 3;
    settings.note_sort_by = "title";
    EXPECT_TRUE(save_settings(settings, app.state(), app.desktop()).ok());
  }
  AppVault app;
  std::string note;
  std::string attachment;
};

// Everything a user can read back from an unlocked vault, as text.
std::map<std::string, std::string> readable_contents(const vault::Session& session) {
  // Keys carry the ids, so two vaults compare equal only if ids were kept along with contents,
  // while the order of the listings does not matter. The first call to value() on a failed result
  // ends the comparison; the session must therefore be unlocked.
  std::map<std::string, std::string> out;
  // Each list result is held in a local because a range-for would not keep alive a temporary that
  // value() merely refers into.
  const auto notes = list_notes(session);
  for (const NoteSummary& summary : notes.value()) {
    const Note note = get_note(session, summary.id).value();
    out["note " + note.id] = note.title + "|" + note.body + "|" + json(note.tags).dump();
    const auto revisions = list_revisions(session, note.id);
    for (const RevisionInfo& revision : revisions.value()) {
      out["revision " + std::to_string(revision.id)] = get_revision(session, revision.id).value();
    }
  }
  const auto attachments = list_all_attachments(session);
  for (const Attachment& attachment : attachments.value()) {
    // Joins the attachment's metadata with its contents in hex, so that arbitrary bytes, zeros
    // included, stay comparable and printable as text.
    out["attachment " + attachment.id] =
        grix::json::to_text(attachment) + "|" + to_hex(get_attachment(session, attachment.id).value());
  }
  const auto templates = list_templates(session);
  for (const TemplateSummary& summary : templates.value()) {
    out["template " + summary.id] = get_template(session, summary.id).value().body;
  }
  // A vault without a saved index gets a marker instead of a missing key, so losing the index
  // shows up as a changed value.
  out["index"] = load_search_index(session).value().value_or("<none>");
  return out;
}

TEST(VaultArchive, ExportThenImportIntoAnotherVaultReadsEverythingBack) {
  FilledVault source;
  const auto expected = readable_contents(source.app.session());
  // Two notes, at least one revision, two attachments, one template and the index make 7. Without
  // this floor, two nearly empty maps could compare equal and prove nothing.
  ASSERT_GE(expected.size(), 7u);
  const fs::path backup = source.app.temp_root() / "backup.grix";
  // A command without a result answers JSON null, which compares equal to nullptr; this is how
  // success is checked for export, import and unlock alike.
  ASSERT_EQ(source.app.value("export_vault", json{{"destPath", backup.string()}}.dump()), nullptr);

  const std::vector<std::string> names = entry_names(backup);
  ASSERT_GE(names.size(), 4u);
  // The four fixed files must come first and in this order, with everything after them below
  // blobs/. A new top-level file in the archive has to be added here and to the start index of the
  // loop that follows.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"grix.db", "grix.db.mac", "settings.json", "search_index.bin"}));
  for (std::size_t i = 4; i < names.size(); ++i) EXPECT_TRUE(names[i].starts_with("blobs/")) << names[i];
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return name.starts_with("blobs/revisions/" + source.note + "/") && name.ends_with(".bin");
  })) << "revision bodies travel below blobs/revisions";
  // Inside the archive the settings are plain JSON that can be read without the source vault's
  // keys; the vault itself keeps them sealed in settings.dat.
  const json settings = json::parse(entry_text(backup, "settings.json"));
  EXPECT_EQ(settings["auto_lock_minutes"], 3);
  EXPECT_EQ(settings["last_backup_at"], nullptr);  // read before this backup was recorded

  AppVault target;
  // Compared after the import to show that the target folder really changed.
  const auto untouched = target.files();
  ASSERT_EQ(target.value("import_vault", json{{"zipPath", backup.string()}}.dump()), nullptr);
  // The session keys belonged to the replaced database, so a successful import must drop them
  // while the vault path stays the same.
  EXPECT_FALSE(target.state().is_unlocked());
  EXPECT_EQ(target.state().vault_path(), target.dir());
  EXPECT_NE(target.files(), untouched);
  // These files are restored byte for byte. They are compared with the source as it is now, so
  // nothing may write to the source's database or index between the export and this loop.
  for (const char* name : {"grix.db", "grix.db.mac", "search_index.bin"}) {
    EXPECT_EQ(text_of(target.dir() / name), text_of(source.app.dir() / name)) << name;
  }
  // The plain settings must not remain in the folder once they have been taken over.
  EXPECT_FALSE(fs::exists(target.dir() / "settings.json"));
  for (const auto& item : fs::directory_iterator(target.dir())) {
    EXPECT_FALSE(item.path().filename().string().starts_with(".grix-import-")) << "staging folder left behind";
  }

  // The archive's settings are this vault's now, protected for this user.
  auto imported_settings = load_settings(target.state());
  ASSERT_TRUE(imported_settings.ok()) << imported_settings.message();
  EXPECT_EQ(imported_settings->auto_lock_minutes, 3u);
  EXPECT_EQ(imported_settings->note_sort_by, "title");

  // Unlocking reads the restored database, and the comparison then covers decrypted contents, not
  // just matching files.
  ASSERT_EQ(target.value("unlock_vault", json{{"password", AppVault::kPassword}}.dump()), nullptr);
  EXPECT_EQ(readable_contents(target.session()), expected);
}

TEST(VaultArchive, ExportRecordsTheBackupTimeForTheNextArchive) {
  AppVault app;
  const fs::path first = app.temp_root() / "first.grix";
  const fs::path second = app.temp_root() / "second.grix";
  // Fixes the wall clock so that the recorded times can be checked exactly.
  app.env().clock->set_wall(testing::ManualClock::WallTime(std::chrono::seconds(1'750'000'000)));
  app.state().clear_session_keys();  // a locked vault can be backed up too
  ASSERT_EQ(app.value("export_vault", json{{"destPath", first.string()}}.dump()), nullptr);
  EXPECT_EQ(load_settings(app.state())->last_backup_at, 1'750'000'000);
  app.env().clock->advance(std::chrono::seconds(60));
  ASSERT_EQ(app.value("export_vault", json{{"destPath", second.string()}}.dump()), nullptr);
  // Each archive carries the time of the backup before it. The second one, made 60 seconds later,
  // still holds 1,750,000,000, while the vault has by then recorded 1,750,000,060.
  EXPECT_EQ(json::parse(entry_text(second, "settings.json"))["last_backup_at"], 1'750'000'000);
  EXPECT_EQ(load_settings(app.state())->last_backup_at, 1'750'000'060);
}

TEST(VaultArchive, AFailedExportKeepsThePreviousBackupAndTheBackupTime) {
  AppVault app;
  const fs::path backup = app.temp_root() / "backup.grix";
  ASSERT_EQ(app.value("export_vault", json{{"destPath", backup.string()}}.dump()), nullptr);
  const std::string previous = text_of(backup);
  const auto recorded = load_settings(app.state())->last_backup_at;

  // A folder tree too deep to archive makes the walk of "blobs" fail after the first entries.
  fs::path deep = app.dir() / "blobs";
  // 300 nested folders exceed the depth that the export accepts. The failure comes from the walk,
  // when the archive has already been started, so there is partial output to clean up.
  for (int i = 0; i < 300; ++i) deep /= "d";
  fs::create_directories(deep);
  // Moves the clock on so that a time recorded by the failed export would differ from the earlier
  // one.
  app.env().clock->advance(std::chrono::seconds(60));
  const std::string failure = app.error("export_vault", json{{"destPath", backup.string()}}.dump());
  EXPECT_TRUE(failure.starts_with("folder tree too deep")) << failure;
  EXPECT_EQ(text_of(backup), previous);
  EXPECT_EQ(load_settings(app.state())->last_backup_at, recorded);
  // The unfinished archive is looked for beside the destination, where a temporary file would
  // remain if the failure path did not remove it.
  for (const auto& item : fs::directory_iterator(app.temp_root())) {
    EXPECT_EQ(item.path().filename().string().find(".tmp"), std::string::npos) << item.path();
  }

  // The export does not create the destination's parent folder; it reports the system's error, and
  // the backup time stays as it was.
  const fs::path nowhere = app.temp_root() / "missing" / "b.grix";
  EXPECT_EQ(app.error("export_vault", json{{"destPath", nowhere.string()}}.dump()),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(load_settings(app.state())->last_backup_at, recorded);
}

TEST(VaultArchive, ADamagedArchiveFailsTheExportAndKeepsThePreviousBackup) {
  FilledVault source;
  AppVault& app = source.app;
  const fs::path backup = app.temp_root() / "backup.grix";
  ASSERT_EQ(app.value("export_vault", json{{"destPath", backup.string()}}.dump()), nullptr);
  const std::string previous = text_of(backup);
  const auto recorded = load_settings(app.state())->last_backup_at;
  app.env().clock->advance(std::chrono::seconds(60));

  // The disk returns one byte other than the one written, far into the archive.
  archive::ZipWriterOptions options;
  // Counts the bytes written so far. It is shared through a pointer so that copies of the callback
  // advance one count.
  auto written = std::make_shared<std::uint64_t>(0);
  // Passes each piece on unchanged unless it covers byte 200,000, counted from the start of the
  // archive. A piece of 131,072 bytes starting at 131,072 covers it, and index 200,000 - 131,072 =
  // 68,928 has its lowest bit flipped. The view is read-only, hence the copy. The write still
  // reports success, so the damage can be noticed only by reading the archive back.
  options.write = [written](int fd, ByteView data) {
    const std::uint64_t target = 200000;
    const std::uint64_t start = std::exchange(*written, *written + data.size());
    if (target < start || target >= *written) return write_all_to_fd(fd, data);
    Bytes copy(data.begin(), data.end());
    copy[target - start] ^= 1;
    return write_all_to_fd(fd, copy);
  };
  // Called directly because the JSON command offers no way to pass writer options.
  const Status failed = export_vault(backup.string(), app.state(), options);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.message().starts_with("the archive did not read back correctly: invalid Zip archive: "))
      << failed.message();
  EXPECT_EQ(text_of(backup), previous);
  EXPECT_EQ(load_settings(app.state())->last_backup_at, recorded);
  for (const auto& item : fs::directory_iterator(app.temp_root())) {
    EXPECT_EQ(item.path().filename().string().find(".tmp"), std::string::npos) << item.path();
  }
}

// A blob file is 28 bytes longer than its attachment, so some sizes aim at the blob file.
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kSealing = 28;

// Deterministic contents: random bytes, or text that compresses well.
Bytes archive_sample(std::size_t size, bool random) {
  // The seed is size * 2 plus 1 for random contents, so each pair of size and kind has its own
  // sequence. The same arguments give the same bytes again, which lets the restored files be
  // checked without keeping the originals in memory.
  Bytes out(size);
  std::mt19937_64 rng(size * 2 + (random ? 1 : 0));
  if (random) {
    for (std::size_t i = 0; i < size; i += 8) {
      const std::uint64_t word = rng();
      // The last word is cut to what is left: for 65,537 bytes the final step starts at 65,536 and
      // copies one byte. Size 0 never enters the loop.
      std::memcpy(out.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
  } else {
    static constexpr std::string_view kText = "a note about the vault, its folders and its files; ";
    // The random step of 0 or 1 keeps the text from being an exact repetition while leaving it
    // made of the same few letters.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(kText[(i + rng() % 2) % kText.size()]);
  }
  return out;
}

// Files of sizes around every buffer and chunk limit of the archive writer (its 1 MiB output
// buffer, pieces of 512 KiB or more written straight to the file, whole files up to 8 MiB, larger
// ones in 4 MiB chunks) and of the reader (whole-buffer decoding up to 16 MiB, streaming in 256
// KiB pieces above), random and compressible, in one vault.
TEST(VaultArchive, FilesAroundEveryBufferAndChunkLimitPassTheToolsAndRestoreByteForByte) {
  struct Size {
    std::size_t bytes;
    // Leaves out the text variant of a size.
    bool random_only = false;
  };
  // Sizes less kSealing put the blob file, not the attachment, on the limit: 524,260 bytes become
  // a blob of exactly 524,288. With 8 MiB - 28 the blob is the largest that still counts as a
  // whole file, and one byte more makes it the smallest that is chunked.
  const Size sizes[] = {
      {0},
      {1},
      {64 * kKiB - 1},
      {64 * kKiB},
      {64 * kKiB + 1},
      {512 * kKiB - kSealing, true},
      {512 * kKiB - 1},
      {512 * kKiB},
      {512 * kKiB + 1},
      {600 * kKiB},
      {kMiB - kSealing, true},
      {kMiB - 1},
      {kMiB},
      {kMiB + 1},
      {8 * kMiB - kSealing, true},
      {8 * kMiB - kSealing + 1, true},
      {8 * kMiB + 1},
      {16 * kMiB - kSealing},
      {17 * kMiB},
  };
  AppVault source;
  std::size_t expected_count = 0;
  for (const Size& size : sizes) {
    for (bool random : {true, false}) {
      if (!random && size.random_only) continue;
      // The name records kind and size, as in "text-65536". After the restore it is all that is
      // needed to generate the expected contents again.
      const std::string name = (random ? "random-" : "text-") + std::to_string(size.bytes);
      ASSERT_TRUE(attach_file_bytes(source.session(), name, "", archive_sample(size.bytes, random), std::nullopt).ok());
      ++expected_count;
    }
  }
  const fs::path backup = source.temp_root() / "backup.grix";
  ASSERT_EQ(source.value("export_vault", json{{"destPath", backup.string()}}.dump()), nullptr);
  // unzip and Python's zipfile at least: scripts/install-deps.sh installs both.
  for (const auto& [tool, command] : archive::testing::archive_testers()) {
    if (tool == "7z") continue;  // slow on 100 MB of random data, and the writer's own tests run it
    // A missing tool is a failure here, unlike in the Zip64 test, which passes over tools that are
    // not installed.
    ASSERT_TRUE(archive::testing::have_tool(tool)) << tool << " is missing";
    EXPECT_TRUE(archive::testing::run_quietly(command + archive::testing::shell_quote(backup)))
        << tool << " refused " << backup;
  }

  AppVault target;
  ASSERT_EQ(target.value("import_vault", json{{"zipPath", backup.string()}}.dump()), nullptr);
  target.unlock();
  const auto restored = list_all_attachments(target.session());
  ASSERT_TRUE(restored.ok()) << restored.message();
  // 19 sizes in two kinds, less the 4 that are random only, make 34 attachments. The count matters
  // because the loop below checks just what was restored and would not notice a lost file.
  ASSERT_EQ(restored->size(), expected_count);
  for (const Attachment& attachment : *restored) {
    const bool random = attachment.name.starts_with("random-");
    // Takes the digits after the dash: "random-65537" gives 65537.
    const std::size_t size = std::stoul(attachment.name.substr(attachment.name.find('-') + 1));
    auto contents = get_attachment(target.session(), attachment.id);
    ASSERT_TRUE(contents.ok()) << attachment.name << ": " << contents.message();
    EXPECT_TRUE(*contents == archive_sample(size, random)) << attachment.name << " differs after the restore";
  }
}

TEST(VaultArchive, ArchivesPassTheCommonToolsAndLargeOnesCarryZip64Records) {
  FilledVault source;
  // The same vault is exported in both record formats, and each archive is imported into a fresh
  // vault, so the importer has to understand Zip64 records as well as the outside tools do.
  for (bool zip64 : {false, true}) {
    const fs::path backup = source.app.temp_root() / (zip64 ? "zip64.grix" : "plain.grix");
    archive::ZipWriterOptions options;
    options.force_zip64 = zip64;  // what 65,535 entries or 4 GiB would bring, without writing them
    ASSERT_TRUE(export_vault(backup.string(), source.app.state(), options).ok());
    for (const auto& [tool, command] : archive::testing::archive_testers()) {
      if (!archive::testing::have_tool(tool)) continue;
      EXPECT_TRUE(archive::testing::run_quietly(command + archive::testing::shell_quote(backup)))
          << tool << " refused " << backup;
    }
    AppVault target;
    ASSERT_EQ(target.value("import_vault", json{{"zipPath", backup.string()}}.dump()), nullptr);
    EXPECT_EQ(text_of(target.dir() / "grix.db"), text_of(source.app.dir() / "grix.db"));
  }
}

// ---- import ----

TEST(VaultImport, UnsafeEntryNamesAreSkipped) {
  using namespace std::string_literals;
  AppVault app;
  const fs::path zip = app.temp_root() / "in.zip";
  std::vector<RawEntry> entries;
  // Names that leave the vault, are absolute, carry a Windows drive or share, contain a NUL, or
  // resolve to the vault folder itself. The s suffix matters for "a\0b.txt": as a plain C string
  // it would end at the NUL and become the harmless name "a".
  for (const std::string& name : {"../outside.txt"s, "/abs.txt"s, "C:/x.txt"s, "C:x.txt"s, "\\\\srv\\share\\x.txt"s,
                                  "a\0b.txt"s, "."s, "a/.."s, "../../../../tmp/evil.txt"s, "a/../../up.txt"s}) {
    entries.push_back(stored(name, "bad"));
  }
  // These look odd but resolve to places inside the vault, so they must be restored: "a/../b.txt"
  // as b.txt, the backslashes as folder separators, "./blobs//d.txt" as blobs/d.txt.
  entries.push_back(stored("a/../b.txt", "b"));
  entries.push_back(stored("dir\\sub\\c.txt", "c"));
  entries.push_back(stored("./blobs//d.txt", "d"));
  write_zip(zip, entries);
  // Taken after the zip is written, so that the archive itself does not count as a new file
  // outside the vault.
  const auto outside_before = AppVault::snapshot_tree(app.temp_root());

  // Refused names do not fail the import; the remaining entries are still restored.
  ASSERT_EQ(app.value("import_vault", json{{"zipPath", zip.string()}}.dump()), nullptr);
  EXPECT_FALSE(app.state().is_unlocked());
  EXPECT_EQ(text_of(app.dir() / "b.txt"), "b");
  EXPECT_EQ(text_of(app.dir() / "dir" / "sub" / "c.txt"), "c");
  EXPECT_EQ(text_of(app.dir() / "blobs" / "d.txt"), "d");
  auto after = AppVault::snapshot_tree(app.temp_root());
  for (const auto& [path, bytes] : after) {
    // Snapshot paths are relative to the temporary root, and this is the vault's folder in it. New
    // files are expected there, so the loop after this one checks those for the contents "bad".
    if (path.starts_with("Documents/Grix/")) continue;
    EXPECT_TRUE(outside_before.contains(path)) << "written outside the vault: " << path;
    EXPECT_NE(bytes, "bad") << path;
  }
  for (const auto& [path, bytes] : after) EXPECT_NE(bytes, "bad") << path;
}

TEST(VaultImport, NothingIsWrittenThroughALink) {
  AppVault app;
  const fs::path outside_file = app.temp_root() / "outside.txt";
  const fs::path outside_dir = app.temp_root() / "elsewhere";
  ASSERT_TRUE(write_file_atomic(outside_file, to_bytes("precious")).ok());
  fs::create_directories(outside_dir);
  // Here the link stands at the very place of the restored file. Further down it stands in for a
  // parent folder, and that case refuses the whole import.
  fs::create_symlink(outside_file, app.dir() / "blobs" / "link.bin");

  const fs::path zip = app.temp_root() / "in.zip";
  write_zip(zip, {stored("blobs/link.bin", "new")});
  ASSERT_EQ(app.value("import_vault", json{{"zipPath", zip.string()}}.dump()), nullptr);
  EXPECT_FALSE(fs::is_symlink(app.dir() / "blobs" / "link.bin"));  // the link was replaced, not followed
  EXPECT_EQ(text_of(app.dir() / "blobs" / "link.bin"), "new");
  EXPECT_EQ(text_of(outside_file), "precious");

  // The import above locked the vault; it is opened again so that the refused import can be shown
  // to keep it unlocked.
  app.unlock();
  fs::create_directory_symlink(outside_dir, app.dir() / "sub");
  const auto before = app.files();
  // The database comes before the entry behind the link, so a refusal that arrived after the first
  // file was replaced would show up in the comparison with the snapshot.
  write_zip(zip, {stored("grix.db", "another database"), stored("sub/x.txt", "x")});
  EXPECT_EQ(app.error("import_vault", json{{"zipPath", zip.string()}}.dump()),
            "cannot restore \"sub\": \"sub\" is a symbolic link");
  EXPECT_TRUE(fs::is_empty(outside_dir));
  EXPECT_EQ(app.files(), before);
  EXPECT_TRUE(app.state().is_unlocked());
}

TEST(VaultImport, ACorruptLastEntryLeavesTheVaultAsItWas) {
  AppVault app;
  ASSERT_TRUE(attach_file_bytes(app.session(), "a", "", to_bytes("kept"), std::nullopt).ok());
  // A successful restore of a database removes this journal. Having one here shows that a failed
  // import does not remove it early.
  ASSERT_TRUE(write_file_atomic(app.dir() / "grix.db-journal", to_bytes("journal")).ok());
  const auto before = app.files();
  const fs::path zip = app.temp_root() / "in.zip";
  RawEntry corrupt = stored("blobs/zz.bin", "last entry");
  // The stored checksum does not match the contents, which comes to light when the entry is read.
  // As it is the last one, good entries for the database, the settings and a blob precede it and
  // must leave no trace.
  corrupt.crc = 12345;
  write_zip(zip, {stored("grix.db", "replacement"), stored("settings.json", R"({"auto_lock_minutes":1})"),
                  stored("blobs/new.bin", "new"), corrupt});

  const std::string failure = app.error("import_vault", json{{"zipPath", zip.string()}}.dump());
  EXPECT_NE(failure.find("CRC-32 mismatch"), std::string::npos) << failure;
  EXPECT_EQ(app.files(), before);
  EXPECT_TRUE(app.state().is_unlocked());

  ASSERT_TRUE(write_file_atomic(zip, to_bytes("this is not a zip archive")).ok());
  EXPECT_TRUE(app.error("import_vault", json{{"zipPath", zip.string()}}.dump()).starts_with("invalid Zip archive"));
  EXPECT_EQ(app.error("import_vault", json{{"zipPath", (app.temp_root() / "none.zip").string()}}.dump()),
            "No such file or directory (os error 2)");
  // A file of /proc says it is empty whatever it holds: refused as no archive, never taken for one.
  EXPECT_EQ(app.error("import_vault", R"({"zipPath":"/proc/self/status"})"),
            "invalid Zip archive: end of central directory not found");
  EXPECT_EQ(app.files(), before);
  EXPECT_TRUE(app.state().is_unlocked());
}

TEST(VaultImport, AFailureWhileMovingFilesIntoPlacePutsEverythingBack) {
  AppVault app;
  // A folder where the archive brings a file: found only when the verified files are moved in.
  fs::create_directories(app.dir() / "blobs" / "clash.bin" / "inner");
  // Removed when a new database moves in, so it has to be brought back together with the files
  // that were replaced.
  ASSERT_TRUE(write_file_atomic(app.dir() / "grix.db-wal", to_bytes("old wal")).ok());
  const auto before = app.files();
  const fs::path zip = app.temp_root() / "in.zip";
  // Mixes a replaced file, a file in folders that do not exist yet and an added index with the one
  // that clashes, so undoing covers putting files back as well as removing new files and folders.
  write_zip(zip, {stored("grix.db", "replacement"), stored("new/dir/file.txt", "n"),
                  stored("search_index.bin", "index"), stored("blobs/clash.bin", "file")});
  EXPECT_EQ(app.error("import_vault", json{{"zipPath", zip.string()}}.dump()), "Is a directory (os error 21)");
  EXPECT_EQ(app.files(), before);
  EXPECT_TRUE(app.state().is_unlocked());
}

TEST(VaultImport, ArrivingSettingsReplaceTheVaultsOnlyWhenReadable) {
  AppVault app;
  AppSettings mine;
  mine.auto_lock_minutes = 42;
  ASSERT_TRUE(store_app_settings(app.state(), mine).ok());
  // Kept as sealed bytes. Since each sealing uses a fresh nonce, equal bytes later mean that the
  // file was not written again, not merely that the values are the same.
  const std::string my_settings = text_of(app.dir() / "settings.dat");
  const fs::path zip = app.temp_root() / "in.zip";
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::uint32_t expected_minutes;
  };
  // The cases run in order on one vault, so the readable settings must stay last: after them the
  // vault holds 7 minutes, and a case expecting 42 would fail. In the unreadable cases the import
  // itself still succeeds.
  const std::vector<Case> cases = {
      {"no settings", {stored("other.txt", "x")}, 42},
      {"settings that do not parse", {stored("settings.json", "{not json")}, 42},
      {"settings of another user", {stored("settings.dat", "sealed for someone else")}, 42},
      {"settings of another type", {stored("settings.json", R"({"auto_lock_minutes":"ten"})")}, 42},
      {"readable settings", {stored("settings.json", R"({"auto_lock_minutes":7})")}, 7},
  };
  for (const Case& c : cases) {
    write_zip(zip, c.entries);
    // Each import locks the vault, so each round starts by opening it.
    app.unlock();
    ASSERT_EQ(app.value("import_vault", json{{"zipPath", zip.string()}}.dump()), nullptr) << c.what;
    EXPECT_FALSE(fs::exists(app.dir() / "settings.json")) << c.what;
    auto settings = load_settings(app.state());
    ASSERT_TRUE(settings.ok()) << c.what << ": " << settings.message();
    EXPECT_EQ(settings->auto_lock_minutes, c.expected_minutes) << c.what;
    if (c.expected_minutes == 42) {
      EXPECT_EQ(text_of(app.dir() / "settings.dat"), my_settings) << c.what;
    }
  }
}

TEST(VaultImport, ARestoredDatabaseTakesTheReplacedVaultsFilesAway) {
  FilledVault source;
  const fs::path backup = source.app.temp_root() / "backup.grix";
  ASSERT_TRUE(export_vault(backup.string(), source.app.state()).ok());

  AppVault app;
  const fs::path zip = app.temp_root() / "no-db.zip";
  // An archive without a database leaves the current one in use, and with it the files that belong
  // to it.
  write_zip(zip, {stored("blobs/extra.bin", "x")});
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    ASSERT_TRUE(write_file_atomic(app.dir() / (std::string("grix.db") + suffix), to_bytes("stale")).ok());
  }
  ASSERT_EQ(app.value("import_vault", json{{"zipPath", zip.string()}}.dump()), nullptr);
  EXPECT_TRUE(fs::exists(app.dir() / "grix.db-wal")) << "without a new database the old files stay";

  // Stands for a file that the vault does not own, which a restore must leave alone.
  ASSERT_TRUE(write_file_atomic(app.dir() / "other.txt", to_bytes("not the vault's")).ok());
  ASSERT_EQ(app.value("import_vault", json{{"zipPath", backup.string()}}.dump()), nullptr);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    EXPECT_FALSE(fs::exists(app.dir() / (std::string("grix.db") + suffix))) << suffix;
  }
  // The vault holds exactly the archive's files and the settings: the replaced vault's blobs do
  // not linger (and travel in every later backup). Files that are none of the vault's stay.
  std::set<std::string> restored;
  for (const auto& [path, bytes] : app.files()) restored.insert(path);
  // Starts with what the archive does not name: the sealed settings, the foreign file and the
  // blobs folder. Folders appear in a snapshot with a trailing slash.
  std::set<std::string> expected{"settings.dat", "other.txt", "blobs/"};
  for (const std::string& name : entry_names(backup)) {
    // The archive's settings.json ends up in settings.dat, which is already expected, and must not
    // appear under its own name.
    if (name != "settings.json") expected.insert(name);
  }
  // Adds the folders below blobs/ from the source's tree, so that the comparison also finds a
  // folder left over from the replaced vault.
  for (const auto& [path, bytes] : AppVault::snapshot_tree(source.app.dir() / "blobs")) {
    if (path.ends_with("/")) expected.insert("blobs/" + path);
  }
  EXPECT_EQ(restored, expected);
  ASSERT_EQ(app.value("unlock_vault", json{{"password", AppVault::kPassword}}.dump()), nullptr);
  EXPECT_EQ(readable_contents(app.session()), readable_contents(source.app.session()));
}

// The vault folder without "settings.dat", which each restore seals anew (with a fresh nonce).
std::map<std::string, std::string> without_settings(std::map<std::string, std::string> files) {
  // The map is taken by value, so the caller's snapshot keeps its settings.
  files.erase("settings.dat");
  return files;
}

TEST(VaultImport, AFailureOrACrashAtAnyStepLeavesTheOldVaultOrTheNewOneWhole) {
  FilledVault source;
  const fs::path backup = source.app.temp_root() / "backup.grix";
  ASSERT_TRUE(export_vault(backup.string(), source.app.state()).ok());
  const auto new_contents = readable_contents(source.app.session());

  AppVault app;  // the vault being replaced: one of everything, none of it the backup's
  const std::string old_note = *create_note(app.session(), "Old", "old body", std::nullopt, std::vector<std::string>{"o"});
  ASSERT_TRUE(capture_revision(app.session(), old_note).ok());
  ASSERT_TRUE(attach_file_bytes(app.session(), "old.bin", "", to_bytes("old bytes"), std::nullopt).ok());
  ASSERT_TRUE(save_search_index(app.session(), R"([{"id":"old"}])").ok());
  AppSettings mine;
  mine.auto_lock_minutes = 42;
  ASSERT_TRUE(store_app_settings(app.state(), mine).ok());
  // Taken after the settings are stored, because an undone restore must bring back exactly these
  // sealed bytes too.
  const auto old_files = app.files();
  const crypto::KeySet keys = *app.state().copy_session_keys();
  // Lies beside the vault folder, so reset can delete the whole folder and copy it back.
  const fs::path pristine = app.temp_root() / "pristine";
  fs::copy(app.dir(), pristine, fs::copy_options::recursive);
  const auto reset = [&] {
    fs::remove_all(app.dir());
    fs::copy(pristine, app.dir(), fs::copy_options::recursive);
    app.state().set_session_keys(keys);  // unlocked, without a write to the database
  };

  // Without syncing each extracted file: a kill (unlike a power cut) loses nothing unsynced, and
  // the test runs each step twice.
  const archive::ExtractOptions no_sync{.threads = 0, .sync = false};
  // One restore with a fault hook, used both to list the steps and to crash at them. The status is
  // dropped because a run with a fault may well fail; the state of the folder is what gets judged.
  const testing::Change restore = [&](const FaultHook& fault) {
    (void)import_vault(backup.string(), app.state(), no_sync, fault);
  };
  const std::vector<std::string> points = testing::fault_points_of(restore);
  // Guards against a restore that stops reporting its steps, which would leave the loop below with
  // little or nothing to try.
  ASSERT_GE(points.size(), 12u);
  reset();
  ASSERT_TRUE(import_vault(backup.string(), app.state(), no_sync).ok());
  // The reference for a finished restore, taken before the vault is unlocked so that nothing done
  // by unlocking gets into it.
  const auto new_files = without_settings(app.files());
  // If the two vaults looked alike, the check could not tell which of them it had found.
  ASSERT_TRUE(new_files != without_settings(old_files));
  app.unlock();
  ASSERT_EQ(readable_contents(app.session()), new_contents);

  // What the next start finds, after it finished or undid what was pending: the old vault byte for
  // byte, or the new one byte for byte as an uninterrupted restore leaves it (but for the sealing
  // of its settings).
  const auto check = [&](const std::string& what) {
    // Does the work of the next start: completes or undoes a pending restore. Only after it must
    // the folder be one whole vault, without staging folders or temporary files.
    ASSERT_TRUE(tidy_vault_folder(app.dir(), {}).ok()) << what;
    for (const auto& item : fs::directory_iterator(app.dir())) {
      const std::string name = item.path().filename().string();
      EXPECT_FALSE(name.starts_with(".grix-") || name.find(".tmp-") != std::string::npos) << what << ": " << name;
    }
    const auto files = app.files();
    // Tells the two outcomes apart by everything except the settings. If the rest is the old
    // vault, settings.dat must match as well, since old files with new settings would be a
    // mixture. For the new vault the sealed bytes differ on each restore, so the value is read
    // instead: 3 minutes, not the old 42.
    if (without_settings(files) == without_settings(old_files)) {
      EXPECT_TRUE(files == old_files) << what;
    } else {
      EXPECT_TRUE(without_settings(files) == new_files) << what;
      EXPECT_EQ(load_settings(app.state())->auto_lock_minutes, 3u) << what;
    }
  };
  // Steps are numbered from 1, names from 0, hence points[n - 1].
  for (std::size_t n = 1; n <= points.size(); ++n) {
    const std::string what = "step " + std::to_string(n) + " (" + points[n - 1] + ")";
    reset();
    Status failed = import_vault(backup.string(), app.state(), no_sync, testing::fail_at(n));
    // A fault does not have to make the import fail. When it does, the old files and the session
    // must be back as soon as the call returns, before any tidying; when it does not, the check
    // below still demands a whole vault.
    if (!failed.ok()) {
      EXPECT_EQ(failed.message(), "injected failure at " + points[n - 1]);
      EXPECT_TRUE(app.files() == old_files) << what;
      EXPECT_TRUE(app.state().is_unlocked()) << what;
    }
    check(what + ", failed");
    // The failed run may have ended with the new vault, so the crash has to start from the old one
    // again.
    reset();
    ASSERT_TRUE(testing::crash_at(restore, n)) << what;
    check(what + ", crashed");
  }
}

TEST(VaultImport, WithoutAVaultPath) {
  AppVault app;
  app.state().clear_vault_path();
  // The zip does not exist, yet the error is about the vault: a missing vault path is reported
  // ahead of a missing archive.
  EXPECT_EQ(app.error("import_vault", R"({"zipPath":"/nonexistent.zip"})"), "Vault not initialized");
  EXPECT_EQ(app.error("export_vault", R"({"destPath":"/tmp/never.grix"})"), "Vault not initialized");
}

}  // namespace
}  // namespace grix::commands
