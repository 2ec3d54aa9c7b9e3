/*
 * Runs the attachment commands against a temporary vault, sending JSON or binary requests as the
 * page does and checking the replies, the database rows and the blob files. An attachment is an
 * encrypted blob file plus a row that refers to it, and many tests check that the two stay in step
 * when a write, an insert or a delete fails. Others edit rows or blob files directly to see how
 * damaged values are reported. The last one clears the session keys and expects the commands to
 * refuse and leave the vault's files as they were.
 */
#include "files/attachments.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "support/app_vault.h"
#include "support/unlocked_vault.h"
#include "util/file_io.h"
#include "vault/paths.h"

namespace grix::files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

// Collects names into a set, so two snapshots compare equal whatever order the directory is listed
// in. Subdirectories are skipped.
std::set<std::string> blob_files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(vault::blobs_dir(dir))) {
    if (item.is_regular_file()) names.insert(item.path().filename().string());
  }
  return names;
}

// The loop variable is unsigned so that bytes above 127 become 128 to 255; a signed char would
// turn 0xff into -1.
json byte_array(std::string_view text) {
  json out = json::array();
  for (unsigned char c : text) out.push_back(c);
  return out;
}

// Holds a separate vault for each test and wraps the two commands used most, so that tests can
// attach text and read it back in one line.
class Attachments : public ::testing::Test {
 protected:
  // Attaches `text` under `name` through the page's JSON form of attach_file_bytes.
  json attach(std::string_view name, std::string_view text, std::string_view mime = "text/plain") {
    return app.value("attach_file_bytes",
                     json{{"name", name}, {"mimeType", mime}, {"data", byte_array(text)}}.dump());
  }
  // Expects a raw bytes reply, not JSON. If the command failed, the assertion prints the reply's
  // error text.
  std::string get(const std::string& id) {
    ipc::Reply reply = app.call("get_attachment", json{{"fileId", id}}.dump());
    EXPECT_EQ(reply.type(), ipc::Reply::Type::Bytes) << reply.text();
    return std::string(as_text(reply.data()));
  }

  AppVault app;
};

TEST_F(Attachments, EveryOperationRoundTrips) {
  const std::string folder = app.value("create_file_folder", R"({"name":"Scans"})").get<std::string>();
  const fs::path source = app.temp_root() / "report.pdf";
  ASSERT_TRUE(write_file_atomic(source, to_bytes("%PDF-1.7 body")).ok());

  const json from_disk = app.value("attach_file", json{{"filePath", source.string()}, {"name", "Report"},
                                                      {"mimeType", "application/pdf"}, {"folderId", folder}}
                                                         .dump());
  std::vector<std::string> keys;
  // Parsed as ordered_json because the plain json type sorts its keys, which would hide the order
  // in which the reply sends them.
  const auto ordered = nlohmann::ordered_json::parse(app.call("list_all_attachments").text());
  for (const auto& item : ordered[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "mime_type", "size_plaintext", "created_at", "folder_id",
                                             "tags"}));
  EXPECT_EQ(from_disk["name"], "Report");  // the name given, not the file's
  EXPECT_EQ(from_disk["mime_type"], "application/pdf");
  // The body "%PDF-1.7 body" is 8 + 1 + 4 = 13 bytes: the size recorded is that of the plaintext,
  // without the encryption overhead.
  EXPECT_EQ(from_disk["size_plaintext"], 13);
  EXPECT_EQ(from_disk["folder_id"], folder);
  EXPECT_EQ(from_disk["tags"], json::array());
  EXPECT_TRUE(vault::is_safe_id(from_disk["id"].get<std::string>()));
  const std::string pdf = from_disk["id"];

  // The page's binary path: the bytes travel raw in the envelope, not as numbers.
  const std::string photo_bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  ipc::Reply enveloped =
      app.call_envelope("attach_file_bytes", R"({"name":"photo.png","mimeType":"image/png"})",
                        {{"data", as_bytes(photo_bytes)}});
  ASSERT_EQ(enveloped.type(), ipc::Reply::Type::Json) << enveloped.text();
  const json photo = json::parse(enveloped.text());
  // The photo text contains a zero byte, so its length is given explicitly. A size of 10 shows
  // that the bytes after the zero arrived too.
  EXPECT_EQ(photo["size_plaintext"], 10);
  EXPECT_EQ(photo["folder_id"], nullptr);

  // Stored encrypted: neither the name nor the contents appear in the vault's files.
  for (const auto& [path, bytes] : app.files()) {
    EXPECT_EQ(bytes.find("photo.png"), std::string::npos) << path;
    EXPECT_EQ(bytes.find("%PDF-1.7"), std::string::npos) << path;
  }

  // Moves the report's time far into the past, so that newest-first has only one possible order
  // however quickly the two were attached.
  app.sql("UPDATE attachments SET created_at = 100 WHERE id = '" + pdf + "'");
  json listed = app.value("list_all_attachments");
  ASSERT_EQ(listed.size(), 2u);
  // Compares the whole object: the listing must describe an attachment exactly as the reply to
  // attaching it did.
  EXPECT_EQ(listed[0], photo);  // newest first
  EXPECT_EQ(listed[1]["name"], "Report");
  EXPECT_EQ(listed[1]["created_at"], 100);
  EXPECT_EQ(get(pdf), "%PDF-1.7 body");
  EXPECT_EQ(get(photo["id"]), photo_bytes);

  const fs::path exported = app.temp_root() / "out.png";
  // The destination already holds 13 bytes, more than the 10 to be exported, so an export that
  // overwrote without replacing the file would leave old bytes at the end.
  ASSERT_TRUE(write_file_atomic(exported, to_bytes("an older file")).ok());
  EXPECT_EQ(app.value("export_attachment", json{{"fileId", photo["id"]}, {"destPath", exported.string()}}.dump()),
            nullptr);
  EXPECT_EQ(as_text(*read_file(exported)), photo_bytes);

  // These two updates name one field each. The listing further down shows the new name still in
  // place after the type was changed, so a field that is left out keeps its value.
  EXPECT_EQ(app.value("update_attachment", json{{"fileId", pdf}, {"name", "Annual report"}}.dump()), nullptr);
  EXPECT_EQ(app.value("update_attachment", json{{"fileId", pdf}, {"mimeType", ""}}.dump()), nullptr);
  // An empty type set by an update is encrypted like any other text: 0 bytes plus the 28 of
  // overhead. Attaching with an empty type stores a zero-length value instead, as the next test
  // shows, and both are listed as "".
  EXPECT_EQ(app.count("SELECT length(mime_type_encrypted) FROM attachments WHERE id = '" + pdf + "'"), 28);
  EXPECT_EQ(app.value("move_attachment_to_folder", json{{"fileId", pdf}, {"folderId", nullptr}}.dump()), nullptr);
  listed = app.value("list_all_attachments");
  EXPECT_EQ(listed[1]["name"], "Annual report");
  EXPECT_EQ(listed[1]["mime_type"], "");
  EXPECT_EQ(listed[1]["folder_id"], nullptr);
  // A new random id matches no folder, so the database's foreign key refuses the move.
  EXPECT_EQ(app.error("move_attachment_to_folder", json{{"fileId", pdf}, {"folderId", crypto::new_uuid_v4()}}.dump()),
            "FOREIGN KEY constraint failed");

  const auto before = blob_files(app.dir());
  EXPECT_EQ(app.value("delete_attachment", json{{"fileId", pdf}}.dump()), nullptr);
  // Deleting removes exactly one blob file, so the photo's contents stay.
  EXPECT_EQ(blob_files(app.dir()).size(), before.size() - 1);
  EXPECT_EQ(app.error("get_attachment", json{{"fileId", pdf}}.dump()), "Query returned no rows");
  EXPECT_EQ(app.error("export_attachment", json{{"fileId", pdf}, {"destPath", exported.string()}}.dump()),
            "Query returned no rows");
  EXPECT_EQ(app.value("delete_attachment", json{{"fileId", pdf}}.dump()), nullptr);  // already gone: no error
  EXPECT_EQ(app.value("list_all_attachments").size(), 1u);
}

TEST_F(Attachments, EmptyFilesAndEmptyMimeTypes) {
  const json empty = attach("empty", "", "");
  EXPECT_EQ(empty["size_plaintext"], 0);
  EXPECT_EQ(empty["mime_type"], "");
  const std::string id = empty["id"];
  EXPECT_EQ(app.count("SELECT length(mime_type_encrypted) FROM attachments WHERE id = '" + id + "'"), 0);
  // Checked apart from the length: the column holds an empty value, not NULL.
  EXPECT_EQ(app.count("SELECT mime_type_encrypted IS NULL FROM attachments WHERE id = '" + id + "'"), 0);
  for (const auto& [path, bytes] : app.files()) {
    // Looks only at the stored contents. An empty file still gets a nonce and a tag, so its blob
    // is 28 bytes long and not empty.
    if (path.starts_with("blobs/") && path.ends_with(".bin")) {
      EXPECT_EQ(bytes.size(), 28u) << path;
    }
  }
  EXPECT_EQ(get(id), "");
  EXPECT_EQ(app.value("list_all_attachments")[0]["mime_type"], "");
}

// The files of /proc say they hold nothing, whatever they hold: attaching one, alone or with
// others, stores what it holds, and one whose read fails is refused; never an empty copy.
TEST_F(Attachments, FilesThatSayTheyAreEmptyAreStoredWithWhatTheyHold) {
  const json status = app.value(
      "attach_file", json{{"filePath", "/proc/self/status"}, {"name", "status"}, {"mimeType", "text/plain"}}.dump());
  const std::string stored = get(status["id"]);
  EXPECT_TRUE(stored.starts_with("Name:\t")) << stored;
  EXPECT_NE(stored.find("\nPid:\t"), std::string::npos) << stored;
  // The recorded size must count the bytes that were read, since the file system reports 0 for
  // this file.
  EXPECT_EQ(status["size_plaintext"], stored.size());
  // Reading this file from its start means reading address 0 of the process, which is not mapped,
  // so the kernel answers with an I/O error.
  EXPECT_EQ(app.error("attach_file", json{{"filePath", "/proc/self/mem"}, {"name", "mem"}, {"mimeType", ""}}.dump()),
            "Input/output error (os error 5)");

  // The unreadable file comes first, to show that a bulk attach reports it, skips it and still
  // stores the one after it. The stored name is taken from the path's last part.
  const json bulk = app.value("bulk_attach_files", json{{"filePaths", {"/proc/self/mem", "/proc/self/status"}}}.dump());
  ASSERT_EQ(bulk.size(), 1u);
  EXPECT_EQ(bulk[0]["name"], "status");
  EXPECT_TRUE(get(bulk[0]["id"]).starts_with("Name:\t"));
  EXPECT_EQ(*app.env().reports, std::vector<std::string>{"Skipping /proc/self/mem: Input/output error (os error 5)"});
  // Two rows and two blobs: one from the single attach and one from the bulk. The refused reads
  // left neither.
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM attachments WHERE size_plaintext > 0"), 2);
  EXPECT_EQ(blob_files(app.dir()).size(), 2u);
}

TEST_F(Attachments, UnknownIdsChangeNothingWhereTheyMayAndFailWhereARowIsRead) {
  const std::string unknown = crypto::new_uuid_v4();
  EXPECT_EQ(app.value("update_attachment", json{{"fileId", unknown}, {"name", "x"}, {"mimeType", "y"}}.dump()),
            nullptr);
  // An update that names no field to change is accepted as well.
  EXPECT_EQ(app.value("update_attachment", json{{"fileId", unknown}}.dump()), nullptr);
  EXPECT_EQ(app.value("move_attachment_to_folder", json{{"fileId", unknown}}.dump()), nullptr);
  EXPECT_EQ(app.value("delete_attachment", json{{"fileId", unknown}}.dump()), nullptr);
  // Reading needs the row's contents, so here an unknown id is an error, unlike the changes above
  // that simply match no row.
  EXPECT_EQ(app.error("get_attachment", json{{"fileId", unknown}}.dump()), "Query returned no rows");
}

TEST_F(Attachments, TheListingDegradesValueByValue) {
  const std::string good = attach("good.txt", "fine")["id"];
  const std::string other_key = attach("secret.txt", "x")["id"];
  const std::string bad_utf8 = attach("bad.txt", "x")["id"];
  const std::string object_tags = attach("tags.txt", "x", "image/png")["id"];
  // The temporary key buffer lives until the end of this statement, which is long enough because
  // the encryption finishes within it. The key is not kept, so the vault cannot open the value.
  const Bytes foreign = *crypto::encrypt_data(crypto::KeyView(crypto::random_bytes(32).data(), 32), as_bytes("x"));
  {
    auto conn = db::Connection::open(vault::database_path(app.dir()), db::OpenMode::kMustExist);
    const vault::Session session = app.session();
    const crypto::KeyView key = session.keys.vault_key();
    // Puts the same unreadable value into the name and the type, which fall back differently: the
    // name to "[encrypted]", the type to an empty text.
    ASSERT_TRUE(conn->execute("UPDATE attachments SET name_encrypted = ?1, mime_type_encrypted = ?1 WHERE id = ?2",
                              foreign, other_key)
                    .ok());
    // Opens with the right key, but 0xff can never appear in UTF-8, so the decryption succeeds and
    // the text check fails.
    ASSERT_TRUE(conn->execute("UPDATE attachments SET name_encrypted = ?1 WHERE id = ?2",
                              *crypto::encrypt_data(key, as_bytes("\xff\xfe")), bad_utf8)
                    .ok());
    // Valid JSON of the wrong shape: an object where a list of tags is expected. Only the tags
    // fall back, to an empty list, and the type of the same row is still shown.
    ASSERT_TRUE(conn->execute("UPDATE attachments SET tags_encrypted = ?1 WHERE id = ?2",
                              *crypto::encrypt_data(key, as_bytes(R"({"a":1})")), object_tags)
                    .ok());
  }
  std::map<std::string, json> by_id;
  for (const json& item : app.value("list_all_attachments")) by_id[item["id"]] = item;
  EXPECT_EQ(by_id[good]["name"], "good.txt");
  EXPECT_EQ(by_id[other_key]["name"], "[encrypted]");
  EXPECT_EQ(by_id[other_key]["mime_type"], "");
  EXPECT_EQ(by_id[bad_utf8]["name"], "[invalid utf8]");
  EXPECT_EQ(by_id[object_tags]["tags"], json::array());
  EXPECT_EQ(by_id[object_tags]["mime_type"], "image/png");

  // A value of the wrong type is a broken row, not a broken value: the whole listing fails.
  app.sql("UPDATE attachments SET size_plaintext = 'many' WHERE id = '" + good + "'");
  EXPECT_FALSE(app.error("list_all_attachments").empty());
}

TEST_F(Attachments, ContentsThatDoNotDecryptAreRefusedWithOneText) {
  const std::string id = attach("a.txt", "hello")["id"];
  for (const auto& item : fs::directory_iterator(vault::blobs_dir(app.dir()))) {
    if (!item.is_regular_file()) continue;
    Bytes bytes = *read_file(item.path());
    // One changed bit in the last byte is enough to make authentication fail for the whole
    // content.
    bytes.back() ^= 1;
    ASSERT_TRUE(write_file_atomic(item.path(), bytes).ok());
  }
  EXPECT_EQ(app.error("get_attachment", json{{"fileId", id}}.dump()), "failed to decrypt attachment");
  const fs::path dest = app.temp_root() / "never.txt";
  EXPECT_EQ(app.error("export_attachment", json{{"fileId", id}, {"destPath", dest.string()}}.dump()),
            "failed to decrypt attachment");
  // The export must decrypt before it creates its destination; otherwise a refused export would
  // leave a file there.
  EXPECT_FALSE(fs::exists(dest));
}

// Every way of attaching leaves no blob file behind when its row cannot be stored.
TEST_F(Attachments, ABlobWhoseRowFailsIsRemoved) {
  const fs::path source = app.temp_root() / "a.txt";
  ASSERT_TRUE(write_file_atomic(source, to_bytes("abc")).ok());
  // An id that matches no folder makes the insert fail on its foreign key, at a point where the
  // blob file may already have been written.
  const std::string no_folder = crypto::new_uuid_v4();
  const auto before = blob_files(app.dir());
  EXPECT_EQ(app.error("attach_file", json{{"filePath", source.string()}, {"name", "a"}, {"mimeType", "text/plain"},
                                          {"folderId", no_folder}}
                                         .dump()),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(app.error("attach_file_bytes",
                      json{{"name", "a"}, {"mimeType", ""}, {"data", byte_array("abc")}, {"folderId", no_folder}}.dump()),
            "FOREIGN KEY constraint failed");
  // In a bulk attach a row that cannot be stored counts as a skipped file: the command succeeds
  // with an empty list instead of returning the error.
  EXPECT_EQ(app.value("bulk_attach_files", json{{"filePaths", {source.string()}}, {"folderId", no_folder}}.dump()),
            json::array());
  EXPECT_EQ(blob_files(app.dir()), before);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM attachments"), 0);

  // A write that stops half-way (a full disk) leaves neither a partial file nor a row.
  auto failed = attach_file_bytes(app.session(), "a", "", to_bytes("contents"), std::nullopt,
                                  vault::FileWriter(testing::write_half_then_fail));
  // The failing writer is handed straight to attach_file_bytes, and its error text reaches the
  // caller unchanged.
  EXPECT_EQ(failed.message(), "No space left on device (os error 28)");
  EXPECT_EQ(blob_files(app.dir()), before);
  EXPECT_EQ(app.count("SELECT COUNT(*) FROM attachments"), 0);

  EXPECT_EQ(app.error("attach_file", json{{"filePath", (app.temp_root() / "missing").string()}, {"name", "a"},
                                          {"mimeType", ""}}
                                         .dump()),
            "No such file or directory (os error 2)");
}

TEST_F(Attachments, TheRowGoesBeforeItsBlobFile) {
  const std::string id = attach("keep.txt", "still here")["id"];
  // The trigger makes the row's delete fail on demand. If the blob were removed first, this
  // failure would leave a row whose contents are gone, and the read below would fail.
  app.sql("CREATE TRIGGER refuse BEFORE DELETE ON attachments BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_EQ(app.error("delete_attachment", json{{"fileId", id}}.dump()), "refused");
  EXPECT_EQ(get(id), "still here");  // the row stayed, and so did its contents
}

TEST_F(Attachments, ABlobIdThatIsNoPlainUuidNamesNoFile) {
  const fs::path outside = app.temp_root() / "outside.bin";
  ASSERT_TRUE(write_file_atomic(outside, to_bytes("precious")).ok());
  const std::string id = attach("a.txt", "x")["id"];
  // An id made of parent steps: a path built from it would climb out of the blob folder. The ids
  // are therefore checked for their form before they name a file.
  app.sql("UPDATE attachments SET blob_id = '../../../outside' WHERE id = '" + id + "'");
  EXPECT_EQ(app.error("get_attachment", json{{"fileId", id}}.dump()), "invalid id: not a lowercase UUID");
  // Deleting still succeeds, so a damaged row does not block its own removal, but the file outside
  // keeps its contents.
  EXPECT_EQ(app.value("delete_attachment", json{{"fileId", id}}.dump()), nullptr);
  EXPECT_EQ(as_text(*read_file(outside)), "precious");
}

TEST_F(Attachments, ALockedVaultTouchesNothing) {
  const std::string id = attach("a.txt", "x")["id"];
  // Taken while the vault still holds a real attachment and before the keys are cleared, so that
  // the comparison at the end shows whether a refused command wrote something.
  const auto files = app.files();
  app.state().clear_session_keys();
  const std::string file_id = json{{"fileId", id}}.dump();
  // The id belongs to an existing attachment, so a refusal cannot be put down to a missing row.
  // The update carries no field to change and would succeed on an open vault, which shows that the
  // lock is checked even when there is nothing to do.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"attach_file", R"({"filePath":"/etc/hostname","name":"n","mimeType":""})"},
           {"attach_file_bytes", R"({"name":"n","mimeType":"","data":[1]})"},
           {"bulk_attach_files", R"({"filePaths":["/etc/hostname"]})"},
           {"list_all_attachments", "{}"},
           {"get_attachment", file_id},
           {"export_attachment", json{{"fileId", id}, {"destPath", (app.temp_root() / "x").string()}}.dump()},
           {"update_attachment", file_id},
           {"move_attachment_to_folder", file_id},
           {"delete_attachment", file_id},
           {"get_storage_stats", "{}"},
       }) {
    EXPECT_EQ(app.error(name, args), "vault is locked") << name;
  }
  EXPECT_EQ(app.files(), files);
}

}  // namespace
}  // namespace grix::files
