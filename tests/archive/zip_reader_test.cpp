/*
 * Tests ZipReader against two kinds of archive. Fixture files written by several tools show that
 * each supported method decodes to known content and that a wrong CRC or size is noticed. Archives
 * from build_zip, or bytes patched afterwards, carry one chosen fault each, and the tests compare
 * the exact error text. Most single-entry checks go through read_named, which returns errors from
 * opening and from reading alike, so a test need not know at which stage the reader refuses.
 */
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/zip_format.h"
#include "archive/zip_test_support.h"
#include "support/temp_dir.h"

namespace grix::archive {
namespace {

using namespace testing;

const char* const kContentNames[] = {"text.txt", "long.txt", "bytes.bin"};

// The expected bytes lie unpacked beside the archives, so the comparison does not depend on any
// decoder.
Bytes content(const std::string& name) { return read_bytes(fixture_dir() / "content" / name); }

// What the reader must report for each entry of one fixture: the method number and whether the
// LZMA end marker flag is set.
struct FixtureCase {
  const char* file;
  std::uint16_t method;
  bool end_marker;  // LZMA: flag bit 1
};

// Several methods appear more than once because tools write them differently; LZMA comes both with
// and without the end marker. Each archive must hold exactly the three files of kContentNames.
const FixtureCase kFixtures[] = {
    {"py_stored.zip", 0, false},       {"py_deflate.zip", 8, false},     {"infozip_stream.zip", 8, false},
    {"libarchive.zip", 8, false},      {"py_zip64.zip", 8, false},
    {"7z_deflate64.zip", 9, false},    {"py_bzip2.zip", 12, false},      {"7z_bzip2.zip", 12, false},
    {"py_lzma.zip", 14, true},         {"7z_lzma.zip", 14, false},       {"7z_lzma_eos.zip", 14, true},
    {"gen_zstd.zip", 93, false},       {"7z_xz.zip", 95, false},         {"gen_xz.zip", 95, false},
};

TEST(ZipReaderFixtures, EveryMethodDecodesToTheKnownContent) {
  for (const FixtureCase& f : kFixtures) {
    SCOPED_TRACE(f.file);
    Result<ZipReader> reader = ZipReader::open_file(fixture_dir() / f.file);
    ASSERT_TRUE(reader.ok()) << reader.message();
    ASSERT_EQ(reader->entries().size(), 3u);
    // Keyed by name, so the order of entries inside an archive does not matter. A name that is
    // absent yields empty bytes below and fails the comparison.
    std::map<std::string, Bytes> decoded;
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
      const ZipEntry& entry = reader->entries()[i];
      EXPECT_EQ(entry.method, f.method);
      EXPECT_EQ((entry.flags & zip::kFlagLzmaEndMarker) != 0, f.end_marker);
      Result<Bytes> data = reader->read_entry_bytes(i, 1 << 20);
      ASSERT_TRUE(data.ok()) << data.message();
      decoded[entry.name] = *data;
    }
    for (const char* name : kContentNames) EXPECT_EQ(decoded[name], content(name)) << name;
  }
}

// Offsets of one entry's central header in `zip`.
std::size_t central_header_of(const Bytes& zip, const std::string& name) {
  // Tries each byte position, since compressed data has no marks to skip by. 46 is the fixed part
  // of a central header; the name length sits at offset 28 and the name follows at 46. Comparing
  // the name also rejects a signature that turns up by chance inside the data.
  for (std::size_t p = 0; p + 46 <= zip.size(); ++p) {
    if (zip::load32(&zip[p]) != zip::kCentralHeaderSignature) continue;
    const std::size_t name_size = zip::load16(&zip[p + 28]);
    if (as_text(ByteView(&zip[p + 46], name_size)) == name) return p;
  }
  throw std::runtime_error("no central header for " + name);
}

class CollectSink final : public ByteSink {
 public:
  Status write(ByteView data) override {
    out.insert(out.end(), data.begin(), data.end());
    return ok_status();
  }
  Bytes out;
};

// Decodes the entry called `name` (whatever size it declares).
Result<Bytes> read_named(const Bytes& zip, const std::string& name) {
  // A failure to open returns from here with the reader's own message, just as a failed read does
  // below. If names repeat, the first entry wins.
  GRIX_TRY_ASSIGN(ZipReader reader, ZipReader::open_memory(zip));
  for (std::size_t i = 0; i < reader.entries().size(); ++i) {
    if (reader.entries()[i].name != name) continue;
    CollectSink sink;
    GRIX_TRY_STATUS(reader.read_entry(i, sink));
    return sink.out;
  }
  return make_error("missing");
}

TEST(ZipReaderFixtures, WrongCrcOrSizeIsRefusedForEveryMethod) {
  for (const FixtureCase& f : kFixtures) {
    SCOPED_TRACE(f.file);
    const Bytes original = read_bytes(fixture_dir() / f.file);
    const std::size_t header = central_header_of(original, "long.txt");

    Bytes bad_crc = original;
    // Offset 16 of a central header holds the CRC-32. Flipping one bit of it leaves the data and
    // the size as they were, so only the checksum comparison can fail.
    bad_crc[header + 16] ^= 0x01;
    Result<Bytes> crc = read_named(bad_crc, "long.txt");
    ASSERT_FALSE(crc.ok());
    EXPECT_EQ(crc.message(), "invalid Zip archive: CRC-32 mismatch in entry \"long.txt\"");

    for (int delta : {-1, +1}) {
      Bytes bad_size = original;
      // Offset 24 holds the uncompressed size. The cast turns -1 into 0xFFFFFFFF, and unsigned
      // addition wraps, so 1000 becomes 999.
      zip::store32(&bad_size[header + 24], zip::load32(&bad_size[header + 24]) + static_cast<std::uint32_t>(delta));
      Result<Bytes> size = read_named(bad_size, "long.txt");
      ASSERT_FALSE(size.ok()) << "size off by " << delta;
      // Which check fires first depends on the method (LZMA stops at the declared size).
      EXPECT_EQ(size.message().rfind("invalid Zip archive: ", 0), 0u) << size.message();
      // The exact text varies here, so the test asks only for the common prefix and the entry's
      // name.
      EXPECT_NE(size.message().find("\"long.txt\""), std::string::npos) << size.message();
    }
  }
}

// `what` labels the case in a failure; `error` is the complete message, compared as a whole.
struct BrokenCase {
  const char* what;
  Bytes zip;
  std::string error;
};

TEST(ZipReader, RefusesBrokenArchivesWithClearTexts) {
  // The patches below count back from the end: the end record is 22 bytes when it has no comment,
  // so size - 6 is its offset 16, the start of the central directory.
  const Bytes good = build_zip({stored("a.txt", "hello"), stored("b.txt", "world")});
  Bytes past_end = good;  // central directory offset beyond the file
  zip::store32(&past_end[past_end.size() - 6], 100000);
  Bytes wrong_count = good;
  // Offsets 8 and 10 hold the entry count twice. Both are set to 3, so they agree with each other
  // and only the two headers actually present contradict them.
  zip::store16(&wrong_count[wrong_count.size() - 14], 3);
  zip::store16(&wrong_count[wrong_count.size() - 12], 3);
  Bytes split = good;
  // Offset 4 is the number of this disk; anything but 0 means an archive in several parts.
  zip::store16(&split[split.size() - 18], 1);
  RawEntry shared = stored("b.txt", "world");
  // build_zip still writes b.txt after a.txt, but its central header now points at the local
  // header of a.txt.
  shared.offset = 0;  // both entries claim the same bytes
  // One letter repeated, so the end record's signature cannot occur in it.
  const Bytes random_text = to_bytes(std::string(5000, 'x'));

  const BrokenCase cases[] = {
      {"empty file", Bytes{}, "invalid Zip archive: end of central directory not found"},
      {"not a zip", random_text, "invalid Zip archive: end of central directory not found"},
      {"directory past the end", past_end, "invalid Zip archive: central directory lies outside the file"},
      {"wrong entry count", wrong_count, "invalid Zip archive: entry count does not match the central directory"},
      {"split archive", split, "unsupported Zip feature: split archive"},
      {"overlapping entries", build_zip({stored("a.txt", "hello"), shared}),
       "invalid Zip archive: data of entry \"a.txt\" overlaps other data"},
  };
  for (const BrokenCase& c : cases) {
    Result<ZipReader> reader = ZipReader::open_memory(c.zip);
    ASSERT_FALSE(reader.ok()) << c.what;
    EXPECT_EQ(reader.message(), c.error) << c.what;
  }
}

TEST(ZipReader, RefusesEntriesItCannotOrMustNotDecode) {
  const Bytes text = to_bytes("some text that is long enough to compress, some text that is long enough");
  RawEntry encrypted = stored("secret.txt", "xxxxxxxxxxxx");
  // Only the flag is set and the data stays plain: the refusal has to come from the header.
  encrypted.flags = zip::kFlagEncrypted;
  RawEntry ppmd = stored("ppmd.txt", "xxxx");
  ppmd.method = 98;
  RawEntry bad_crc = stored("crc.txt", "hello");
  bad_crc.crc = 1234;
  RawEntry longer = stored("longer.txt", "hello");
  // Stored data is 5 bytes long, so this declares one more than decoding can deliver; `shorter`
  // below declares one less.
  longer.uncompressed_size = 6;
  RawEntry shorter = packed("shorter.txt", raw_deflate(text, 6), 8, text);
  shorter.uncompressed_size = static_cast<std::uint32_t>(text.size() - 1);
  RawEntry truncated = packed("cut.txt", raw_deflate(text, 6), 8, text);
  // build_zip takes the compressed size from `data`, so the headers agree with the shortened data.
  // The Deflate decoder is what runs out of input, not the archive.
  truncated.data.resize(truncated.data.size() - 4);
  RawEntry garbage = packed("garbage.txt", to_bytes("\xff\xff\xff\xff\xff"), 12, text);

  // Headers asking for a 1 GiB LZMA dictionary and a 512 MiB Zstandard window.
  RawEntry huge_lzma = packed("lzma.bin", Bytes{9, 20, 5, 0, 0x5D, 0, 0, 0, 0x40, 1, 2, 3}, 14, text);
  huge_lzma.uncompressed_size = 0x7FFFFFFF;
  // After the magic number and a zero descriptor, the window byte 19 << 3 has exponent 19 and
  // mantissa 0: 2^(10 + 19) bytes, or 512 MiB.
  RawEntry huge_zstd = packed("zstd.bin", Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x00, 19 << 3, 1, 0, 0}, 93, text);

  const std::vector<std::pair<RawEntry, std::string>> cases = {
      {huge_lzma, "unsupported Zip feature: entry \"lzma.bin\" needs more than 256 MiB to decompress"},
      {huge_zstd, "unsupported Zip feature: entry \"zstd.bin\" needs more than 256 MiB to decompress"},
      {encrypted, "unsupported Zip feature: encrypted entry \"secret.txt\""},
      {ppmd, "unsupported Zip feature: compression method 98 of entry \"ppmd.txt\""},
      {bad_crc, "invalid Zip archive: CRC-32 mismatch in entry \"crc.txt\""},
      {longer, "invalid Zip archive: size mismatch in entry \"longer.txt\""},
      {shorter, "invalid Zip archive: size mismatch in entry \"shorter.txt\""},
      {truncated, "invalid Zip archive: damaged Deflate data in entry \"cut.txt\""},
      {garbage, "invalid Zip archive: damaged bzip2 data in entry \"garbage.txt\""},
  };
  for (const auto& [entry, error] : cases) {
    // Each entry gets an archive of its own, so no other entry can cause the error.
    Result<Bytes> data = read_named(build_zip({entry}), entry.name);
    ASSERT_FALSE(data.ok()) << entry.name;
    EXPECT_EQ(data.message(), error);
  }
}

TEST(ZipReader, DamagedLocalHeaderIsRefused) {
  Bytes zip = build_zip({stored("a.txt", "hello")});
  // Hits the signature of the first local header. The central directory is untouched and still
  // lists the entry.
  zip[0] = 'X';
  Result<Bytes> data = read_named(zip, "a.txt");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.message(), "invalid Zip archive: damaged local header of entry \"a.txt\"");
}

// A counting sink: a bomb that declares a small size must be cut off at that size.
class CountingSink final : public ByteSink {
 public:
  Status write(ByteView data) override {
    total += data.size();
    return ok_status();
  }
  std::uint64_t total = 0;
};

TEST(ZipReader, OutputStopsAtTheDeclaredSize) {
  const Bytes zeros(40u << 20, 0);  // 40 MiB: past the whole-buffer path, so it streams
  RawEntry bomb = packed("bomb.bin", raw_deflate(zeros, 9), 8, zeros);
  // Content and CRC are right; the declared size is the only false value.
  bomb.uncompressed_size = 1000;
  Result<ZipReader> reader = ZipReader::open_memory(build_zip({bomb}));
  ASSERT_TRUE(reader.ok()) << reader.message();
  CountingSink sink;
  Status status = reader->read_entry(0, sink);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "invalid Zip archive: size mismatch in entry \"bomb.bin\"");
  // Output before the error is allowed, but not one byte beyond the 1000 declared. The exact total
  // is left open, so a reader that gives up earlier passes too.
  EXPECT_LE(sink.total, 1000u);
}

TEST(ZipReader, ReadsNamesInTheirEncoding) {
  // The literal is split because 'b' and 'e' are hex digits and would be read as part of the
  // escape. 0x81 cannot start a UTF-8 character; in code page 437 it is u with diaeresis, C3 BC in
  // UTF-8.
  RawEntry cp437 = stored("\x81" "ber.txt", "a");  // not flagged, not UTF-8: code page 437
  RawEntry utf8 = stored("caf\xC3\xA9.txt", "b");  // not flagged, but valid UTF-8
  RawEntry flagged = stored("\xE6\x97\xA5.txt", "c");
  flagged.flags = zip::kFlagUtf8;
  Result<ZipReader> reader = ZipReader::open_memory(build_zip({cp437, utf8, flagged}));
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_EQ(reader->entries()[0].name, "\xC3\xBC" "ber.txt");
  EXPECT_EQ(reader->entries()[1].name, "caf\xC3\xA9.txt");
  EXPECT_EQ(reader->entries()[2].name, "\xE6\x97\xA5.txt");
}

TEST(ZipReader, EmptyArchiveAndEmptyEntries) {
  // With no entries, build_zip writes nothing but the 22-byte end record.
  Result<ZipReader> empty = ZipReader::open_memory(build_zip({}));
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_TRUE(empty->entries().empty());

  // inflate_stream refuses an empty stream, as its own test shows, yet an entry with no data and a
  // declared size of 0 has to read as empty.
  RawEntry no_data = packed("empty.txt", Bytes{}, 8, Bytes{});  // Deflate without any data
  Result<Bytes> data = read_named(build_zip({no_data, stored("dir/", "")}), "empty.txt");
  ASSERT_TRUE(data.ok()) << data.message();
  EXPECT_TRUE(data->empty());
}

TEST(ZipReader, FileErrorsUseTheSystemText) {
  grix::testing::TempDir dir;
  Result<ZipReader> missing = ZipReader::open_file(dir.path() / "missing.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  // On Linux a folder can be opened for reading and only the read fails, so a check of the open
  // call alone would miss this.
  Result<ZipReader> folder = ZipReader::open_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.message(), "Is a directory (os error 21)");
}

TEST(ZipReader, RefusesToLoadLargeEntriesIntoMemory) {
  Result<ZipReader> reader = ZipReader::open_memory(build_zip({stored("a.txt", "hello")}));
  ASSERT_TRUE(reader.ok());
  // The limit of 4 is one below the 5 bytes of "hello". The call must fail rather than return a
  // shortened result.
  Result<Bytes> data = reader->read_entry_bytes(0, 4);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.message(), "unsupported Zip feature: entry \"a.txt\" is too large to read into memory");
}

}  // namespace
}  // namespace grix::archive
