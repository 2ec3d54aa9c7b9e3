/*
 * Checks the Zip writer from end to end: archives are built from generated files and byte buffers,
 * finished, reopened with ZipReader, and compared for names, order, content and times. The sample
 * helpers produce the same bytes on every run, so expected content can be computed again instead
 * of being stored. Entries may be added only between create and finish, and the target path must
 * keep its earlier content until finish succeeds. The failure tests therefore put an old backup
 * there first and count the files left in the folder. Replacing the write function in the options
 * lets a test watch or damage the bytes on their way to the file.
 */
#include "archive/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <set>

#include "archive/dos_time.h"
#include "archive/zip_format.h"
#include "archive/zip_reader.h"
#include "archive/zip_test_support.h"
#include "support/temp_dir.h"

namespace grix::archive {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using grix::testing::TempDir;

// sys_days counts whole days from the Unix epoch with no time zone applied, so the moments are the
// same whatever zone the machine is set to.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

// The date packs the year since 1980, month and day; the time packs hour, minute and half the
// second. For 2024-06-11 13:45:31 that gives 2024 - 1980 = 44 and 31 / 2 = 15. The year has seven
// bits, so 1980 + 127 = 2107 is the last one that fits, and moments on either side of the range
// must give kDosEpoch instead of a wrapped year.
TEST(DosTime, FieldsInUtcWithTheEpochForWhatTheyCannotHold) {
  struct Case {
    std::chrono::system_clock::time_point moment;
    DosDateTime expected;
  };
  const Case cases[] = {
      {utc(2024, 6, 11, 13, 45, 31), {static_cast<std::uint16_t>((44 << 9) | (6 << 5) | 11),
                                      static_cast<std::uint16_t>((13 << 11) | (45 << 5) | 15)}},
      {utc(1980, 1, 1, 0, 0, 0), kDosEpoch},
      {utc(2107, 12, 31, 23, 59, 59), {static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31),
                                       static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29)}},
      {utc(1979, 12, 31, 23, 59, 59), kDosEpoch},
      {utc(2108, 1, 1, 0, 0, 0), kDosEpoch},
      {utc(1970, 1, 1, 0, 0, 0), kDosEpoch},
  };
  for (const Case& c : cases) EXPECT_EQ(to_dos_date_time(c.moment), c.expected);
}

// Compressible but not trivial: words drawn from a small vocabulary.
Bytes sample_bytes(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"vault ", "note ", "blob ", "revision ", "folder ", "tag ", "key "};
  // The standard fixes the number sequence of mt19937, so the same size and seed give the same
  // bytes again.
  std::mt19937 rng(seed);
  Bytes out;
  // The loop can run past size by at most nine bytes: from size - 1 it may add "revision " (nine
  // characters) and one random byte. The 16 spare bytes cover that without a reallocation.
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string_view w = kWords[rng() % 7];
    out.insert(out.end(), w.begin(), w.end());
    // About one word in five is followed by a random byte, which breaks up the long repeats a pure
    // word list would have.
    if (rng() % 5 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
  }
  // Cuts off what the last word added beyond the requested size.
  out.resize(size);
  return out;
}

// Three parallel lists: index i means the same entry in each, in the order the reader reports
// them.
struct ReadBack {
  std::vector<std::string> names;
  std::vector<Bytes> data;
  std::vector<ZipEntry> entries;
};

// Uses EXPECT and an early return because the fatal ASSERT macros of GoogleTest need a function
// returning void. If the archive cannot be opened the lists come back empty, so callers check the
// size before they index.
ReadBack read_back(const fs::path& archive) {
  ReadBack out;
  Result<ZipReader> reader = ZipReader::open_file(archive);
  EXPECT_TRUE(reader.ok()) << reader.message();
  if (!reader.ok()) return out;
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    out.entries.push_back(reader->entries()[i]);
    out.names.push_back(reader->entries()[i].name);
    // 64 MiB is far above the largest content written in these tests, 1600 KiB.
    Result<Bytes> data = reader->read_entry_bytes(i, 64u << 20);
    EXPECT_TRUE(data.ok()) << data.message();
    // A failed read still adds an empty element, otherwise the data of later entries would shift
    // against their names.
    out.data.push_back(data.ok() ? *data : Bytes{});
  }
  return out;
}

// A vault-like folder: database, MAC, and a blobs tree with revisions.
struct SampleVault {
  // Creates the root folder too, as create_directories makes missing parents. The folder
  // blobs/empty holds no file and so must add no entry, and search_index.bin is left out on
  // purpose for write_sample to ask for.
  explicit SampleVault(const fs::path& root) : dir(root) {
    fs::create_directories(dir / "blobs/revisions/note-1");
    fs::create_directories(dir / "blobs/empty");
    write_bytes(dir / "grix.db", sample_bytes(100000, 1));
    write_bytes(dir / "grix.db.mac", Bytes(32, 7));
    write_bytes(dir / "blobs/a.bin", sample_bytes(5000, 2));
    write_bytes(dir / "blobs/revisions/note-1/r.bin", sample_bytes(3000, 3));
    write_bytes(dir / "blobs/large.bin", sample_bytes(300000, 4));
  }
  fs::path dir;
};

ZipWriterOptions small_chunks() {
  ZipWriterOptions options;
  options.whole_file_limit = 64 * 1024;  // large.bin goes through the chunked path
  // With 40960 bytes to a chunk, the 300000 bytes of large.bin come to seven full chunks and a
  // rest of 13280. The 100000 bytes of grix.db are over the 65536 limit as well.
  options.chunk_size = 40 * 1024;
  // A fixed time makes the stored entry times predictable and lets two archives of the same vault
  // be compared byte for byte.
  options.modified_at = utc(2024, 6, 11, 13, 45, 31);
  return options;
}

// Adds the three fixed entries before the tree, the order the callers check. Each step's failure
// is returned to the caller, which asserts on the status.
Status write_sample(const SampleVault& vault, const fs::path& archive, ZipWriterOptions options) {
  GRIX_TRY_ASSIGN(auto writer, ZipWriter::create(archive, options));
  GRIX_TRY_ASSIGN(bool added_db, writer->add_file(vault.dir / "grix.db", "grix.db"));
  GRIX_TRY_ASSIGN(bool added_mac, writer->add_file(vault.dir / "grix.db.mac", "grix.db.mac"));
  GRIX_TRY_STATUS(writer->add_bytes("settings.json", to_bytes("{\"auto_lock_minutes\":5}")));
  GRIX_TRY_ASSIGN(bool added_index, writer->add_file(vault.dir / "search_index.bin", "search_index.bin"));
  GRIX_TRY_ASSIGN(auto skipped, writer->add_tree(vault.dir / "blobs", "blobs"));
  // The two existing files must report true, and the absent search_index.bin must report false
  // without being an error. Nothing in blobs may be skipped, since the archive lies outside that
  // folder.
  if (!added_db || !added_mac || added_index || !skipped.empty()) return make_error("unexpected add result");
  return writer->finish();
}

TEST(ZipWriter, WritesEntriesInOrderWithTheirContent) {
  TempDir tmp;
  SampleVault vault(tmp.path() / "vault");
  const fs::path archive = tmp.path() / "backup.grix";
  ASSERT_TRUE(write_sample(vault, archive, small_chunks()).ok());

  const ReadBack back = read_back(archive);
  // Three fixed entries and three blobs. This has to be an ASSERT because the iterator arithmetic
  // below needs at least three names.
  ASSERT_EQ(back.names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(back.names.begin(), back.names.begin() + 3),
            (std::vector<std::string>{"grix.db", "grix.db.mac", "settings.json"}));
  // The blobs follow in the OS listing order; which of them comes first is the OS's choice.
  std::vector<std::string> blobs(back.names.begin() + 3, back.names.end());
  std::sort(blobs.begin(), blobs.end());
  EXPECT_EQ(blobs, (std::vector<std::string>{"blobs/a.bin", "blobs/large.bin", "blobs/revisions/note-1/r.bin"}));
  for (std::size_t i = 0; i < back.names.size(); ++i) {
    // settings.json was added from memory and has no file in the vault, so its expected content is
    // spelled out; the other entries are compared with their source files.
    const Bytes expected = back.names[i] == "settings.json" ? to_bytes("{\"auto_lock_minutes\":5}")
                                                            : read_bytes(vault.dir / back.names[i]);
    EXPECT_EQ(back.data[i], expected) << back.names[i];
    EXPECT_EQ(back.entries[i].method, zip::kMethodDeflate);
    // Both sides go through the DOS conversion, so the odd second 31 is stored as 30 and still
    // compares equal.
    EXPECT_EQ(back.entries[i].modified, to_dos_date_time(utc(2024, 6, 11, 13, 45, 31)));
  }
  struct stat st{};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // The finished archive may be read and written by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& item : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos) << "temporary file left";
  }
}

// A tool that is not installed is left out.
void expect_tools_accept(const fs::path& archive, bool has_entries = true) {
  // With no tool installed this checks nothing, so the callers also read the archive back with
  // ZipReader.
  for (const ArchiveTester& tool : archive_testers()) {
    if (!have_tool(tool.program)) continue;
    // unzip reports an archive without entries with a warning status, whoever wrote it.
    if (!has_entries && tool.program == "unzip") continue;
    EXPECT_TRUE(run_quietly(tool.command + shell_quote(archive))) << tool.program << " refused " << archive;
  }
}

TEST(ZipWriter, ArchivesPassTheCommonTools) {
  TempDir tmp;
  SampleVault vault(tmp.path() / "vault");
  struct Variant {
    const char* name;
    ZipWriterOptions options;
  };
  ZipWriterOptions zip64 = small_chunks();
  // Brings Zip64 records into a small archive, which would otherwise take more than 65535 entries
  // or sizes past 4 GiB.
  zip64.force_zip64 = true;
  ZipWriterOptions one_thread = small_chunks();
  one_thread.threads = 1;
  one_thread.max_buffered_bytes = 1;  // one piece in flight at a time
  // The same six entries must come out whichever path the options choose; SCOPED_TRACE names the
  // variant in a failure.
  const Variant variants[] = {{"default", ZipWriterOptions{}},
                              {"chunked", small_chunks()},
                              {"zip64", zip64},
                              {"serial", one_thread}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const fs::path archive = tmp.path() / (std::string(v.name) + ".zip");
    Status written = write_sample(vault, archive, v.options);
    ASSERT_TRUE(written.ok()) << written.message();
    expect_tools_accept(archive);
    EXPECT_EQ(read_back(archive).names.size(), 6u);
  }
  // An archive without entries is valid too.
  const fs::path empty = tmp.path() / "empty.zip";
  auto writer = ZipWriter::create(empty);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->finish().ok());
  expect_tools_accept(empty, false);
  EXPECT_TRUE(read_back(empty).names.empty());
}

// The classic end record counts entries in 16 bits, so 70000 entries cannot be expressed without
// the Zip64 records.
TEST(ZipWriter, PastTheEntryLimitWritesZip64EndRecords) {
  TempDir tmp;
  const fs::path archive = tmp.path() / "many.zip";
  constexpr std::size_t kCount = 70000;
  {
    auto writer = ZipWriter::create(archive);
    ASSERT_TRUE(writer.ok()) << writer.message();
    for (std::size_t i = 0; i < kCount; ++i) {
      // Each entry holds its own index as text, so a reader that is off by one entry shows up in
      // the content as well as in the name.
      ASSERT_TRUE((*writer)->add_bytes("e/" + std::to_string(i), to_bytes(std::to_string(i))).ok());
    }
    ASSERT_TRUE((*writer)->finish().ok());
  }
  Result<ZipReader> reader = ZipReader::open_file(archive);
  ASSERT_TRUE(reader.ok()) << reader.message();
  ASSERT_EQ(reader->entries().size(), kCount);
  // The first entry, the 65536th, where a 16-bit count has run out, and the last one, 69999.
  for (std::size_t i : {std::size_t{0}, std::size_t{65535}, kCount - 1}) {
    EXPECT_EQ(reader->entries()[i].name, "e/" + std::to_string(i));
    Result<Bytes> data = reader->read_entry_bytes(i, 100);
    ASSERT_TRUE(data.ok()) << data.message();
    EXPECT_EQ(as_text(*data), std::to_string(i));
  }
  expect_tools_accept(archive);
}

TEST(ZipWriter, SkipsTheArchiveItselfInsideTheTree) {
  TempDir tmp;
  SampleVault vault(tmp.path() / "vault");
  const fs::path archive = vault.dir / "blobs/backup.grix";
  // An archive already stands at the target inside the folder being packed, so the tree walk meets
  // it as an ordinary file.
  write_bytes(archive, to_bytes("an earlier backup"));
  auto writer = ZipWriter::create(archive, small_chunks());
  ASSERT_TRUE(writer.ok());
  Result<std::vector<fs::path>> skipped = (*writer)->add_tree(vault.dir / "blobs", "blobs");
  ASSERT_TRUE(skipped.ok()) << skipped.message();
  ASSERT_TRUE((*writer)->finish().ok());
  // The earlier backup, and the temporary file when the file system gives it a name (no unnamed files).
  ASSERT_FALSE(skipped->empty());
  EXPECT_LE(skipped->size(), 2u);
  // Whatever was skipped must lie next to the archive. This would catch a sample blob such as the
  // one in revisions/note-1 being dropped.
  for (const fs::path& path : *skipped) EXPECT_EQ(path.parent_path(), archive.parent_path()) << path;
  for (const std::string& name : read_back(archive).names) {
    EXPECT_EQ(name.find("backup.grix"), std::string::npos) << name;
  }
}

// Both errors must come from create itself, before an entry is added: one for a missing parent
// folder, one for a target that is a folder. The final check shows that create neither made the
// missing folders nor left a file.
TEST(ZipWriter, CreationErrorsUseTheSystemTextAndWriteNothing) {
  TempDir tmp;
  auto missing = ZipWriter::create(tmp.path() / "no/such/folder/backup.grix");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  auto folder = ZipWriter::create(tmp.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.message(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A failed or abandoned archive leaves the earlier backup as it was and no temporary file.
TEST(ZipWriter, FailureKeepsTheEarlierArchive) {
  struct Case {
    const char* source;
    std::string error;
  };
  const Case cases[] = {
      // Reading this file fails (it reports size 0, but reading it is an I/O error).
      {"/proc/self/mem", "Input/output error (os error 5)"},
      // Reports size 0 yet has content: it changed between listing and reading.
      {"/proc/self/status", "/proc/self/status changed while it was being archived"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path archive = tmp.path() / "backup.grix";
    write_bytes(archive, to_bytes("earlier"));
    auto writer = ZipWriter::create(archive);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->add_bytes("first", to_bytes("x")).ok());
    Result<bool> added = (*writer)->add_file(c.source, "bad");
    // Adding the bad source still reports success; the read error comes out of finish. A caller
    // that checks add_file alone would miss it.
    ASSERT_TRUE(added.ok() && *added);
    Status finished = (*writer)->finish();
    ASSERT_FALSE(finished.ok()) << c.source;
    EXPECT_EQ(finished.message(), c.error);
    EXPECT_EQ(as_text(read_bytes(archive)), "earlier");
    // Counts the items in the folder: the earlier backup and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
    // The writer stays failed.
    EXPECT_EQ((*writer)->add_bytes("later", Bytes{}).message(), c.error);
  }
  TempDir tmp;
  const fs::path archive = tmp.path() / "backup.grix";
  {
    // The inner scope destroys the writer without finish. There is no earlier backup in this
    // folder, so any file left behind would make it non-empty.
    auto writer = ZipWriter::create(archive);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->add_bytes("a", sample_bytes(100000, 5)).ok());
  }  // abandoned without finish()
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// While the archive is written its folder holds only the earlier backup: the archive waits in an
// unnamed file, which a kill cannot leave behind. Where the file system has no unnamed files it
// waits in a hidden named file instead and comes out the same, byte for byte.
TEST(ZipWriter, TheUnfinishedArchiveHasNoNameAndTheNamedFallbackWritesTheSameBytes) {
  TempDir tmp;
  SampleVault vault(tmp.path() / "vault");
  const fs::path unnamed = tmp.path() / "unnamed.grix";
  const fs::path named = tmp.path() / "named.grix";
  write_bytes(unnamed, to_bytes("earlier"));
  std::set<std::string> seen_while_writing;
  ZipWriterOptions options = small_chunks();
  // Runs for each write of archive bytes and lists the folder before passing them on. The function
  // stands in for the normal write, so it has to write the data itself.
  options.write = [&](int fd, ByteView data) {
    for (const auto& item : fs::directory_iterator(tmp.path())) {
      seen_while_writing.insert(item.path().filename().string());
    }
    return write_all_to_fd(fd, data);
  };
  ASSERT_TRUE(write_sample(vault, unnamed, options).ok());
  // A temporary file with a name would appear as a third item. The comparison also proves the
  // function ran, since otherwise the set would be empty.
  EXPECT_EQ(seen_while_writing, (std::set<std::string>{"unnamed.grix", "vault"}));
  // Only the kind of temporary file changes between the two runs. Vault, times and chunk sizes
  // stay the same, so a difference in the bytes can come only from this choice.
  options.temp = TempFile::kNamed;
  ASSERT_TRUE(write_sample(vault, named, options).ok());
  EXPECT_EQ(read_bytes(named), read_bytes(unnamed));
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(tmp.path())) names.insert(item.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"named.grix", "unnamed.grix", "vault"}));
}

// Random sequences of entries of random sizes, written with random buffer and chunk limits, read
// back through the reader: every entry in order, byte for byte. Sizes cluster around the writer's
// limits (its 1 MiB output buffer, and pieces of 512 KiB or more that go to the file directly),
// and random bytes keep the compressed pieces as large as the files.
TEST(ZipWriter, EveryMixOfPieceSizesReadsBackInOrder) {
  TempDir tmp;
  constexpr unsigned kSeed = 20240611;
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    // Each round has its own seed, so the round number in the trace is enough to repeat a failing
    // case. Adding or moving a draw changes every later choice in the round.
    std::mt19937_64 rng(kSeed + round);
    const auto pick = [&](std::uint64_t low, std::uint64_t high) {
      // Both ends are included: pick(0, 4096) can return 4097 different values. low must not
      // exceed high, as the subtraction is unsigned.
      return low + rng() % (high - low + 1);
    };
    ZipWriterOptions options;
    options.threads = static_cast<unsigned>(pick(1, 4));
    options.chunk_size = pick(32 * 1024, 1u << 20);
    options.whole_file_limit = pick(64 * 1024, 2u << 20);
    // About one round in three gets a limit of a single byte, smaller than nearly any piece; the
    // others get 1 to 16 MiB.
    options.max_buffered_bytes = rng() % 3 == 0 ? 1 : pick(1u << 20, 16u << 20);
    options.force_zip64 = rng() % 5 == 0;
    SCOPED_TRACE("round " + std::to_string(round));

    // The folder outlives the loop, so from the second round on finish also replaces an existing
    // archive.
    const fs::path archive = tmp.path() / "round.zip";
    auto writer = ZipWriter::create(archive, options);
    ASSERT_TRUE(writer.ok()) << writer.message();
    std::vector<std::pair<std::string, Bytes>> expected;
    const int entries = static_cast<int>(pick(1, 10));
    for (int e = 0; e < entries; ++e) {
      std::size_t size = 0;
      switch (rng() % 5) {
        case 0: size = pick(0, 4096); break;
        // From 522240 to 526336 bytes, so sizes fall on both sides of the 512 KiB limit. The next
        // case does the same around 1 MiB.
        case 1: size = pick(512 * 1024 - 2048, 512 * 1024 + 2048); break;
        case 2: size = pick((1u << 20) - 2048, (1u << 20) + 2048); break;
        default: size = pick(0, 1600 * 1024); break;
      }
      Bytes data(size);  // zeros, compressible text or random bytes
      switch (rng() % 3) {
        case 0: break;
        case 1: data = sample_bytes(size, static_cast<unsigned>(rng())); break;
        default:
          for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
      }
      const std::string name = "e" + std::to_string(e) + ".bin";
      if (rng() % 2 == 0) {
        ASSERT_TRUE((*writer)->add_bytes(name, data).ok());
      } else {
        const fs::path source = tmp.path() / name;
        write_bytes(source, data);
        Result<bool> added = (*writer)->add_file(source, name);
        ASSERT_TRUE(added.ok() && *added) << (added.ok() ? "not added" : added.message());
      }
      expected.emplace_back(name, std::move(data));
    }
    Status finished = (*writer)->finish();
    ASSERT_TRUE(finished.ok()) << finished.message();
    const ReadBack back = read_back(archive);
    ASSERT_EQ(back.names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(back.names[i], expected[i].first);
      // Compares inside EXPECT_TRUE because EXPECT_EQ would print both buffers on a mismatch, and
      // they can be over a megabyte long.
      EXPECT_TRUE(back.data[i] == expected[i].second) << expected[i].first << " of " << expected[i].second.size()
                                                      << " bytes differs";
    }
  }
}

// A content writer that damages the byte at `target` of the file it writes.
ContentWriter damaging_writer(std::uint64_t target) {
  // The count of bytes seen so far is shared, so copies of the returned function go on counting
  // from the same place.
  auto written = std::make_shared<std::uint64_t>(0);
  return [written, target](int fd, ByteView data) {
    const std::uint64_t start = *written;
    *written += data.size();
    // Relies on the bytes arriving in file order, which makes the count the offset of this piece.
    // With target 14 and a first piece of 100 bytes, start is 0 and index 14 is damaged; pieces
    // that do not hold the target pass unchanged.
    if (target < start || target >= start + data.size()) return write_all_to_fd(fd, data);
    Bytes copy(data.begin(), data.end());
    // Flipping one bit guarantees a different value. The write still reports its normal status, so
    // the damage can be noticed only by reading the archive back.
    copy[target - start] ^= 0x20;
    return write_all_to_fd(fd, copy);
  };
}

// An archive that does not read back as written never replaces the earlier one.
TEST(ZipWriter, AnArchiveThatDoesNotReadBackIsRefused) {
  const std::string name = "first.txt";
  // The first entry starts at offset 0, so offsets in its local header are also offsets in the
  // file. The data is taken to follow the nine name bytes directly.
  const std::uint64_t data_start = zip::kLocalHeaderSize + name.size();
  struct Case {
    const char* what;
    std::uint64_t offset;
    bool header;  // else the data: damaged Deflate data, or a CRC-32 or size mismatch
  };
  // Flipping bit 0x20 of the second name byte turns "first.txt" into "fIrst.txt", yet the error
  // must still give the undamaged name.
  const Case cases[] = {
      {"the CRC-32 in a local header", 14, true},
      {"a size in a local header", 22, true},
      {"the name in a local header", zip::kLocalHeaderSize + 1, true},
      {"the compressed data", data_start + 3, false},
      {"the middle of the compressed data", data_start + 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path archive = tmp.path() / "backup.grix";
    write_bytes(archive, to_bytes("earlier"));
    ZipWriterOptions options;
    // Made anew for each case, because the byte count has to start at zero with each archive.
    options.write = damaging_writer(c.offset);
    auto writer = ZipWriter::create(archive, options);
    ASSERT_TRUE(writer.ok());
    // 20000 bytes of sample text keep the compressed data long enough for offset 100 to fall
    // inside it.
    ASSERT_TRUE((*writer)->add_bytes(name, sample_bytes(20000, 9)).ok());
    ASSERT_TRUE((*writer)->add_bytes("second.txt", to_bytes("second")).ok());
    Status finished = (*writer)->finish();
    ASSERT_FALSE(finished.ok());
    const std::string prefix = "the archive did not read back correctly: invalid Zip archive: ";
    if (c.header) {
      EXPECT_EQ(finished.message(), prefix + "damaged local header of entry \"first.txt\"");
    } else {
      // A flipped bit in Deflate data may break the decoding or just change the output, so the
      // middle of the message is left open.
      EXPECT_TRUE(finished.message().starts_with(prefix) && finished.message().ends_with("entry \"first.txt\""))
          << finished.message();
    }
    EXPECT_EQ(as_text(read_bytes(archive)), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1) << "temporary file left";
  }
}

TEST(ZipWriter, NamesUseSlashesAndUtf8) {
  TempDir tmp;
  const fs::path archive = tmp.path() / "names.zip";
  {
    // The refused name gets a writer of its own, dropped without finish, so the real archive
    // starts fresh on the same path.
    auto refused = ZipWriter::create(archive);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ((*refused)->add_bytes("", Bytes{}).message(), "invalid entry name");
  }
  auto writer = ZipWriter::create(archive);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->add_bytes("dir\\file.txt", to_bytes("a")).ok());
  ASSERT_TRUE((*writer)->add_bytes("caf\xC3\xA9.txt", to_bytes("b")).ok());
  ASSERT_TRUE((*writer)->finish().ok());
  const ReadBack back = read_back(archive);
  ASSERT_EQ(back.names.size(), 2u);
  EXPECT_EQ(back.names[0], "dir/file.txt");
  // A plain ASCII name leaves the UTF-8 flag clear; the two bytes C3 A9 (é) in the second name
  // require it.
  EXPECT_EQ(back.entries[0].flags & zip::kFlagUtf8, 0);
  EXPECT_EQ(back.names[1], "caf\xC3\xA9.txt");
  EXPECT_NE(back.entries[1].flags & zip::kFlagUtf8, 0);
}

}  // namespace
}  // namespace grix::archive
