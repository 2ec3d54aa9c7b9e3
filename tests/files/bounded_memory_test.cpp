// Files larger than memory allows at once: attached, exported and re-keyed by a password change.
//
// CTest runs this suite with AddressSanitizer refusing any single allocation above 16 MB
// (CMakeLists.txt), so a file of 48 MB can only pass through in pieces: a command that read or
// decrypted it whole would fail there. The test itself never holds a large file whole either; it
// writes and compares them piece by piece.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/blob_stream.h"
#include "crypto/cipher.h"
#include "support/app_vault.h"
#include "util/file_io.h"
#include "util/posix_file.h"
#include "vault/paths.h"

namespace grix::files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::AppVault;

constexpr std::uint64_t kPiece = crypto::kStreamPieceSize;
// Three times the largest allocation of the bounded run, and no whole number of pieces.
constexpr std::uint64_t kLarge = (std::uint64_t{48} << 20) + 12345;

// The byte at `offset` of every test file: a different pattern per file, not repeating within a
// piece, so a piece written twice, out of order or shifted shows.
std::uint8_t pattern_byte(std::uint64_t seed, std::uint64_t offset) {
  std::uint64_t x = (offset / 8 + 1) * 0x9e3779b97f4a7c15ull ^ seed;
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 29;
  return static_cast<std::uint8_t>(x >> (8 * (offset % 8)));
}

void write_pattern_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  auto file = NewFile::create(path);
  ASSERT_TRUE(file.ok()) << file.message();
  Bytes piece;
  for (std::uint64_t done = 0; done < size; done += piece.size()) {
    piece.resize(static_cast<std::size_t>(std::min(kPiece, size - done)));
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = pattern_byte(seed, done + i);
    ASSERT_TRUE(file->append(piece).ok());
  }
  ASSERT_TRUE(file->finish().ok());
}

// Empty when the file at `path` holds exactly the pattern of `seed` over `size` bytes; otherwise
// where it differs.
std::string differs_from_pattern(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  auto fd = open_for_reading(path);
  if (!fd.ok()) return fd.message();
  Bytes piece(kPiece + 1);
  std::uint64_t offset = 0;
  for (;;) {
    auto got = read_fully(fd->get(), piece);
    if (!got.ok()) return got.message();
    for (std::size_t i = 0; i < *got; ++i) {
      if (offset + i >= size || piece[i] != pattern_byte(seed, offset + i)) {
        return "differs at byte " + std::to_string(offset + i);
      }
    }
    offset += *got;
    if (*got < piece.size()) break;
  }
  return offset == size ? "" : "ends at byte " + std::to_string(offset) + " of " + std::to_string(size);
}

// The names of the entries of a folder (not their contents: some are too large to hold).
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

class BoundedMemory : public ::testing::Test {
 protected:
  json attach(const fs::path& source, std::string_view name = "file.bin") {
    return app.value("attach_file", json{{"filePath", source.string()}, {"name", name}, {"mimeType", ""}}.dump());
  }
  ipc::Reply export_to(const std::string& id, const fs::path& dest) {
    return app.call("export_attachment", json{{"fileId", id}, {"destPath", dest.string()}}.dump());
  }
  fs::path blob_of(const std::string& id) {
    auto conn = db::Connection::open(vault::database_path(app.dir()), db::OpenMode::kMustExist);
    auto stmt = conn->prepare("SELECT blob_id FROM attachments WHERE id = ?1");
    EXPECT_TRUE(stmt->bind_all(id).ok());
    EXPECT_TRUE(stmt->step_row().ok()) << id;
    return vault::blob_path(app.dir(), *stmt->get_text(0));
  }
  std::string change_password() {
    ipc::Reply reply = app.call("change_password", json{{"currentPassword", AppVault::kPassword},
                                                        {"newPassword", "another password"}}
                                                       .dump());
    return reply.is_error() ? reply.text() : "";
  }
  // Flips one bit of the blob file at `offset` from its end, in place.
  static void flip_bit_from_end(const fs::path& blob, std::uint64_t offset) {
    auto fd = open_fd(blob, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(fd.ok()) << fd.message();
    const std::uint64_t at = fs::file_size(blob) - offset;
    std::uint8_t byte = 0;
    ASSERT_EQ(*pread_fully(fd->get(), std::span(&byte, 1), at), 1u);
    byte ^= 0x10;
    ASSERT_TRUE(pwrite_fully(fd->get(), ByteView(&byte, 1), at).ok());
  }

  AppVault app;
};

TEST_F(BoundedMemory, AFileLargerThanAnyAllocationIsAttachedExportedAndReKeyed) {
  const fs::path source = app.temp_root() / "video.mp4";
  write_pattern_file(source, kLarge, 1);
  const json single = attach(source);
  EXPECT_EQ(single["size_plaintext"], kLarge);
  const json bulk = app.value("bulk_attach_files", json{{"filePaths", {source.string()}}}.dump());
  ASSERT_EQ(bulk.size(), 1u);
  EXPECT_EQ(bulk[0]["size_plaintext"], kLarge);
  EXPECT_EQ(bulk[0]["mime_type"], "video/mp4");

  for (const json& record : {single, bulk[0]}) {
    const std::string id = record["id"];
    EXPECT_EQ(fs::file_size(blob_of(id)), kLarge + crypto::kBlobOverhead);
    const fs::path exported = app.temp_root() / ("exported-" + id);
    ASSERT_FALSE(export_to(id, exported).is_error());
    EXPECT_EQ(differs_from_pattern(exported, kLarge, 1), "");
  }

  ASSERT_EQ(change_password(), "");
  const fs::path exported = app.temp_root() / "after-the-change.mp4";
  ASSERT_FALSE(export_to(single["id"], exported).is_error());
  EXPECT_EQ(differs_from_pattern(exported, kLarge, 1), "");
}

// Pieces end where the cipher's pieces end, one byte before, one after, or nowhere in particular:
// each file is stored as the one EncryptedBlob that the whole-value cipher makes and opens, both
// ways, before and after a password change.
TEST_F(BoundedMemory, EveryPieceBoundaryKeepsTheOneBlobFormat) {
  struct Stored {
    std::uint64_t size;
    std::uint64_t seed;
    std::string id;
    std::string how;
  };
  std::vector<Stored> stored;
  const crypto::KeySet keys = app.session().keys;
  for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, kPiece - 1, kPiece, kPiece + 1,
                                   kPiece - crypto::kTagSize, 3 * kPiece + 7}) {
    const std::uint64_t seed = size + 2;
    const fs::path source = app.temp_root() / ("source-" + std::to_string(size));
    write_pattern_file(source, size, seed);
    stored.push_back({size, seed, attach(source)["id"], "attach_file"});
    const json bulk = app.value("bulk_attach_files", json{{"filePaths", {source.string()}}}.dump());
    ASSERT_EQ(bulk.size(), 1u);
    stored.push_back({size, seed, bulk[0]["id"], "bulk_attach_files"});
    // Sealed whole, where it arrived, to be exported piece by piece.
    const Bytes contents = *read_file(source);
    const ipc::Reply whole = app.call_envelope("attach_file_bytes", R"({"name":"whole","mimeType":""})",
                                               {{"data", ByteView(contents)}});
    ASSERT_FALSE(whole.is_error()) << whole.text();
    stored.push_back({size, seed, json::parse(whole.text())["id"], "attach_file_bytes"});
  }

  const auto check_all = [&](const crypto::KeySet& under, const std::string& when) {
    for (const Stored& s : stored) {
      SCOPED_TRACE(s.how + " of " + std::to_string(s.size) + " bytes " + when);
      const Bytes blob = *read_file(blob_of(s.id));
      EXPECT_EQ(blob.size(), s.size + crypto::kBlobOverhead);
      auto opened = crypto::decrypt_data(under.vault_key(), blob);
      ASSERT_TRUE(opened.ok()) << opened.message();
      Bytes expected(static_cast<std::size_t>(s.size));
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = pattern_byte(s.seed, i);
      EXPECT_EQ(*opened, expected);
      const fs::path exported = app.temp_root() / "exported";
      ASSERT_FALSE(export_to(s.id, exported).is_error());
      EXPECT_EQ(differs_from_pattern(exported, s.size, s.seed), "");
    }
  };
  check_all(keys, "as attached");
  ASSERT_EQ(change_password(), "");
  check_all(app.session().keys, "after a password change");
}

// A blob altered anywhere fails its check only at its end, after the rest went through: what was
// decrypted up to there never reaches the destination, and nothing of it stays beside it.
TEST_F(BoundedMemory, ContentsThatFailTheirCheckNeverReachTheDestination) {
  const fs::path source = app.temp_root() / "large.bin";
  write_pattern_file(source, kLarge, 3);
  const std::string id = attach(source)["id"];
  const fs::path blob = blob_of(id);
  const fs::path out = app.temp_root() / "out";
  fs::create_directory(out);
  const fs::path earlier = out / "earlier.bin";
  ASSERT_TRUE(write_new_file(earlier, to_bytes("the file that was there")).ok());

  struct Case {
    std::string name;
    std::uint64_t from_end;  // the byte flipped, counted from the end of the blob
  };
  for (const Case& c : std::vector<Case>{{"the last piece", crypto::kTagSize + 1},
                                         {"the tag", 1},
                                         {"the first piece", kLarge + crypto::kTagSize}}) {
    SCOPED_TRACE(c.name);
    flip_bit_from_end(blob, c.from_end);
    EXPECT_EQ(export_to(id, earlier).text(), "failed to decrypt attachment");
    EXPECT_EQ(as_text(*read_file(earlier)), "the file that was there");
    const fs::path fresh = out / "fresh.bin";
    EXPECT_EQ(export_to(id, fresh).text(), "failed to decrypt attachment");
    EXPECT_EQ(names_in(out), std::set<std::string>{"earlier.bin"});
    flip_bit_from_end(blob, c.from_end);  // as it was
  }
  ASSERT_FALSE(export_to(id, earlier).is_error());
  EXPECT_EQ(differs_from_pattern(earlier, kLarge, 3), "");
}

TEST_F(BoundedMemory, ABlobThatFailsItsCheckStopsThePasswordChange) {
  const fs::path source = app.temp_root() / "large.bin";
  write_pattern_file(source, kLarge, 4);
  const std::string intact = attach(source, "intact")["id"];
  const std::string altered = attach(source, "altered")["id"];
  flip_bit_from_end(blob_of(altered), crypto::kTagSize + 1);
  const auto files = names_in(app.dir());

  EXPECT_EQ(change_password(), "Failed to decrypt attachment file");
  EXPECT_EQ(names_in(app.dir()), files);  // no new blob file is left, no old one is gone
  EXPECT_EQ(vault::unlock_with_password("another password", app.dir(), app.state().env().vault_env()).message(),
            "Invalid password");
  app.unlock();  // with the old password
  const fs::path exported = app.temp_root() / "intact.bin";
  ASSERT_FALSE(export_to(intact, exported).is_error());
  EXPECT_EQ(differs_from_pattern(exported, kLarge, 4), "");
}

}  // namespace
}  // namespace grix::files
