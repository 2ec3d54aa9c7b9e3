/*
 * Turns picked paths into attachments and checks the outcome, from the plain rules that derive a
 * name and MIME type to whole calls against a vault. The rule tests need no vault; one test sends
 * the JSON command through the app, and the others call `bulk_attach_files` directly to pass their
 * own report callback or blob writer. A path that fails at some step costs one report line and is
 * left out of the result, while the call still succeeds. A database that does not open fails the
 * call as a whole.
 */
#include "files/bulk_attach.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/random.h"
#include "support/app_vault.h"
#include "support/unlocked_vault.h"
#include "util/file_io.h"

namespace grix::files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(BulkAttachRules, MimeTypeOfEachExtension) {
  // The lookup wants the exact extension without its dot: "jpg " with a trailing space misses the
  // "jpg" entry and gets the same fallback as an empty or unlisted extension.
  const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"webp", "image/webp"},       {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},          {"webm", "video/webm"},       {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},         {"wav", "audio/wav"},         {"ogg", "audio/ogg"},
      {"pdf", "application/pdf"},    {"json", "application/json"}, {"txt", "text/plain"},
      {"zip", "application/zip"},    {"", "application/octet-stream"},
      {"gz", "application/octet-stream"}, {"PNG", "application/octet-stream"},  // callers lower-case first
      {"jpg ", "application/octet-stream"}, {"tiff", "application/octet-stream"},
  };
  for (const auto& [extension, mime] : table) {
    // The quotes in the failure message make the empty extension and the trailing space visible.
    EXPECT_EQ(mime_type_for_extension(extension), mime) << "'" << extension << "'";
  }
}

TEST(BulkAttachRules, NameAndTypeOfEachPath) {
  struct Case {
    std::string path;
    std::string name;
    std::string mime;
  };
  // Name and type are derived separately, so one can fall back while the other holds. A path that
  // leaves no file name, such as "/", "." or one ending in "..", is shown as "unnamed".
  const std::vector<Case> table = {
      {"/home/u/Photo.JPG", "Photo.JPG", "image/jpeg"},
      {"/home/u/a.tar.gz", "a.tar.gz", "application/octet-stream"},
      {"/home/u/README", "README", "application/octet-stream"},
      {"/home/u/name.", "name.", "application/octet-stream"},  // an empty extension
      {"/home/u/.png", ".png", "application/octet-stream"},    // a hidden file, no extension
      {"/home/u/..png", "..png", "image/png"},
      {"/home/u/song.Mp3", "song.Mp3", "audio/mpeg"},
      {"/home/u/clip.MO\xe2\x84\xaa", "clip.MO\xe2\x84\xaa", "application/octet-stream"},
      {"/home/u/scan.PDF/", "scan.PDF", "application/pdf"},  // trailing separators are ignored
      {"/home/u/notes.txt/.", "notes.txt", "text/plain"},
      {"relative/doc.json", "doc.json", "application/json"},
      {"plain.webm", "plain.webm", "video/webm"},
      {"/home/u/a\\b.png", "a\\b.png", "image/png"},  // "\" is an ordinary character here
      {"/home/u/..", "unnamed", "application/octet-stream"},
      {"/", "unnamed", "application/octet-stream"},
      {".", "unnamed", "application/octet-stream"},
      {"", "unnamed", "application/octet-stream"},
      {"/home/u/\xff\xfe.png", "unnamed", "image/png"},  // the name is not UTF-8; its extension is
      {"/home/u/x.\xff", "unnamed", "application/octet-stream"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(display_name_for_path(c.path), c.name) << c.path;
    EXPECT_EQ(mime_type_for_path(c.path), c.mime) << c.path;
  }
  // The extension is lower-cased by the Unicode rules: the Kelvin sign becomes "k".
  EXPECT_EQ(extension_of("clip.MO\xe2\x84\xaa"), "mok");
  // The extension starts after the last dot, so "a.tar.gz" gives "gz". A dot at index 0 does not
  // count: ".png" has no other and yields nothing, while "..png" has its last dot at index 1 and
  // yields "png".
  EXPECT_EQ(extension_of("Photo.JPG"), "jpg");
  EXPECT_EQ(extension_of(".png"), "");
  EXPECT_EQ(extension_of("..png"), "png");
  EXPECT_EQ(extension_of("name."), "");
  EXPECT_EQ(extension_of("README"), "");
  EXPECT_EQ(extension_of("a.tar.gz"), "gz");
}

// The rules as the command applies them to real files.
TEST(BulkAttach, AttachesEachReadableFileAndReportsTheOthers) {
  testing::AppVault app;
  const fs::path folder = app.temp_root() / "picked";
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Photo.JPG", "jpeg bytes"}, {"a.tar.gz", "gz"}, {"README", ""}, {"name.", "dot"}, {".png", "hidden"},
      {"scan.pdf", "%PDF"}};
  std::vector<std::string> paths;
  for (const auto& [name, contents] : files) {
    ASSERT_TRUE(write_file_atomic(folder / name, to_bytes(contents)).ok());
    paths.push_back((folder / name).string());
  }
  const std::string missing = (folder / "gone.png").string();
  // The missing file goes to index 2, between "a.tar.gz" and "README", so the files after it show
  // that a skip does not end the run.
  paths.insert(paths.begin() + 2, missing);
  paths.push_back(paths.front());  // the same file twice: two attachments

  // The folder has to exist before anything is attached to it, because the database enforces the
  // reference from an attachment to its folder.
  const std::string folder_id = app.value("create_file_folder", R"({"name":"Inbox"})").get<std::string>();
  const json attached = app.value("bulk_attach_files", json{{"filePaths", paths}, {"folderId", folder_id}}.dump());
  std::vector<std::string> summary;
  // Results keep the order of the paths, and a skipped one leaves no placeholder: 8 paths go in
  // and 7 items come out. The sizes are those of the plaintext, so "jpeg bytes" counts 10 and the
  // empty README 0.
  for (const json& item : attached) {
    EXPECT_EQ(item["folder_id"], folder_id);
    EXPECT_EQ(item["tags"], json::array());
    summary.push_back(item["name"].get<std::string>() + " " + item["mime_type"].get<std::string>() + " " +
                      std::to_string(item["size_plaintext"].get<int>()));
  }
  EXPECT_EQ(summary, (std::vector<std::string>{"Photo.JPG image/jpeg 10", "a.tar.gz application/octet-stream 2",
                                                "README application/octet-stream 0",
                                                "name. application/octet-stream 3",
                                                ".png application/octet-stream 6", "scan.pdf application/pdf 4",
                                                "Photo.JPG image/jpeg 10"}));
  EXPECT_NE(attached.front()["id"], attached.back()["id"]);
  // Comparing the whole list also shows that the seven attached paths reported nothing.
  EXPECT_EQ(*app.env().reports, (std::vector<std::string>{"Skipping " + missing + ": No such file or directory (os error 2)"}));

  const auto session = app.session();
  // Reading one attachment back shows that the stored contents, and not just the record, came from
  // the right file.
  auto contents = get_attachment(session, attached.front()["id"]);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(as_text(*contents), "jpeg bytes");
  // An empty selection is a success with an empty array, and `folderId` may be left out.
  EXPECT_EQ(app.value("bulk_attach_files", R"({"filePaths":[]})"), json::array());
}

TEST(BulkAttach, EveryFailingStepIsReportedAndLeavesNoFile) {
  testing::UnlockedVault vault;
  const fs::path source = vault.temp_root() / "a.txt";
  ASSERT_TRUE(write_file_atomic(source, to_bytes("abc")).ok());
  std::vector<std::string> lines;
  // Each line is copied into a string, since the view is only known to be valid during the
  // callback.
  const SkipReport report = [&](std::string_view line) { lines.emplace_back(line); };

  // The last argument replaces the function that writes the blob file, here with one that fails
  // for lack of disk space. No folder is given, so the folder reference cannot be what fails.
  auto written = bulk_attach_files(vault.session(), {source.string()}, std::nullopt, report,
                                   vault::FileWriter(testing::write_half_then_fail));
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written->empty());
  // A fresh UUID names no existing folder, so the row is refused by the foreign key. This call
  // uses the default writer, which leaves the insert as the failing step.
  const std::string no_folder = crypto::new_uuid_v4();
  auto inserted = bulk_attach_files(vault.session(), {source.string()}, no_folder, report);
  ASSERT_TRUE(inserted.ok());
  EXPECT_TRUE(inserted->empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Skipping " + source.string() + " (write failed): No space left on device (os error 28)",
                       "Skipping " + source.string() + " (db failed): FOREIGN KEY constraint failed"}));
  // One check covers both calls: neither the interrupted write nor the refused insert may leave a
  // blob file behind, as no row would refer to it.
  EXPECT_TRUE(testing::UnlockedVault::entries(vault.dir() / "blobs").empty());
  EXPECT_EQ(vault.count("SELECT COUNT(*) FROM attachments"), 0);
}

TEST(BulkAttach, ADatabaseThatDoesNotOpenFailsTheCallBeforeAnyFileIsRead) {
  testing::UnlockedVault vault;
  // The session stays usable in memory after its database file is gone, so the failure comes from
  // opening the database during the call. The error also shows that no empty database is created
  // in its place.
  std::filesystem::remove(vault.dir() / "grix.db");
  std::vector<std::string> lines;
  // This path does not exist either and would be reported as skipped if it were tried. That
  // `lines` stays empty proves the database is opened first.
  auto result = bulk_attach_files(vault.session(), {"/nonexistent"}, std::nullopt,
                                  [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(result.message(), "unable to open database file");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace grix::files
