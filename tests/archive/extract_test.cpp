/*
 * Builds small ZIP archives, extracts them into a staging folder, and installs the result into a
 * vault folder. Extraction is checked for unsafe names, duplicates, damage, lack of space and
 * symbolic links. Installation comes in two forms: install_extracted moves the files straight into
 * place, while plan_install and install_planned also move replaced and displaced files into a
 * backup. undo_install then uses the same folders and plan to put the vault back. Expected results
 * are compared as whole lists or folder listings, so an extra or missing file shows up too.
 */
#include "archive/extract.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>

#include "archive/zip_format.h"
#include "archive/zip_test_support.h"
#include "support/temp_dir.h"

namespace grix::archive {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using grix::testing::TempDir;

// A parent folder holding the archive and the staging folder, so that anything written outside
// the staging folder shows up.
struct Workspace {
  // Only the staging folder is created here. The paths are initialised before this body runs, and
  // tmp is declared ahead of them because both are built from it.
  Workspace() { fs::create_directories(staging); }
  // Each call overwrites the same archive file and extracts into the same staging folder, so a
  // second call in one test sees what the first left there. Tests that need a fresh start make
  // another Workspace.
  Result<ExtractedArchive> extract(const std::vector<RawEntry>& entries, unsigned threads = 0) {
    write_bytes(archive, build_zip(entries));
    ExtractOptions options;
    options.threads = threads;
    options.sync = false;
    return extract_archive(archive, staging, options);
  }
  // Names whatever lies beside the staging folder and the archive. An empty result means no entry
  // escaped into the parent folder.
  std::vector<std::string> outside() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(tmp.path())) {
      const std::string name = item.path().filename().string();
      if (name != "staging" && name != "in.zip") names.push_back(name);
    }
    return names;
  }
  TempDir tmp;
  fs::path archive = tmp.path() / "in.zip";
  fs::path staging = tmp.path() / "staging";
};

std::string text_of(const fs::path& path) { return std::string(as_text(read_bytes(path))); }

TEST(Extract, UnsafeNamesAreSkippedAndSafeOnesNormalised) {
  using namespace std::string_literals;
  Workspace w;
  // One name for each way out: a step up, an absolute path, a drive, a network share and a NUL
  // byte, plus two names that resolve to the folder itself.
  const std::vector<std::string> unsafe = {"../outside.txt", "/abs.txt", "C:/x.txt", "\\\\srv\\share\\x.txt",
                                           "a\0b.txt"s, ".", "a/..", "../../../../tmp/evil"};
  std::vector<RawEntry> entries;
  for (const std::string& name : unsafe) entries.push_back(stored(name, "bad"));
  entries.push_back(stored("ok.txt", "ok"));
  entries.push_back(stored("a/../b.txt", "b"));
  entries.push_back(stored("dir/", ""));
  entries.push_back(stored("dir\\sub\\c.txt", "c"));
  entries.push_back(stored("empty/", ""));

  Result<ExtractedArchive> result = w.extract(entries);
  ASSERT_TRUE(result.ok()) << result.message();
  // Files are listed under their normalised paths, a/../b.txt as b.txt, while skipped entries keep
  // their raw names. Both lists follow the order of the archive.
  EXPECT_EQ(result->files, (std::vector<std::string>{"ok.txt", "b.txt", "dir/sub/c.txt"}));
  EXPECT_EQ(result->skipped, unsafe);
  // dir appears once although it has its own entry and is also a parent of dir/sub/c.txt. dir/sub
  // has no entry at all and is listed because a file needs it.
  EXPECT_EQ(result->directories, (std::vector<std::string>{"dir", "dir/sub", "empty"}));
  EXPECT_EQ(text_of(w.staging / "ok.txt"), "ok");
  EXPECT_EQ(text_of(w.staging / "b.txt"), "b");
  EXPECT_EQ(text_of(w.staging / "dir/sub/c.txt"), "c");
  EXPECT_TRUE(fs::is_directory(w.staging / "empty"));
  EXPECT_TRUE(w.outside().empty());
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

TEST(Extract, LaterEntryOfTheSamePathWinsButEveryEntryIsChecked) {
  Workspace w;
  Result<ExtractedArchive> result = w.extract({stored("x.txt", "first"), stored("y.txt", "y"), stored("x.txt", "second")});
  ASSERT_TRUE(result.ok()) << result.message();
  // The duplicate is listed where its last entry stands, so x.txt comes after y.txt.
  EXPECT_EQ(result->files, (std::vector<std::string>{"y.txt", "x.txt"}));
  EXPECT_EQ(text_of(w.staging / "x.txt"), "second");

  Workspace broken;
  RawEntry damaged_first = stored("x.txt", "first");
  // A wrong checksum on the entry that would be overridden anyway. It must still fail the archive,
  // because damage anywhere means the archive cannot be relied on.
  damaged_first.crc = 1;
  Result<ExtractedArchive> refused = broken.extract({damaged_first, stored("x.txt", "second")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "invalid Zip archive: CRC-32 mismatch in entry \"x.txt\"");
}

TEST(Extract, FirstFailingEntryIsReportedAndItsFileRemoved) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(stored("f" + std::to_string(i) + ".txt", std::string(1000, 'a' + i % 26)));
  entries[17].crc = 1;
  // Entry 31 declares 999 bytes but holds 1000, a second failure after the one at 17. With four
  // threads it may be found first, yet the reported error must be that of the earlier entry, the
  // same as with one thread.
  entries[31].uncompressed_size = 999;
  for (unsigned threads : {1u, 4u}) {
    Workspace w;
    Result<ExtractedArchive> result = w.extract(entries, threads);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "invalid Zip archive: CRC-32 mismatch in entry \"f17.txt\"");
    EXPECT_FALSE(fs::exists(w.staging / "f17.txt"));
  }
}

TEST(Extract, RefusesArchivesThatCannotBeRestoredWhole) {
  // An unsafe name alone would only be skipped. Encryption is checked for such entries too, so
  // this one refuses the whole archive.
  RawEntry encrypted_unsafe = stored("../secret.txt", "x");
  encrypted_unsafe.flags = zip::kFlagEncrypted;
  // The clash between file and folder is tried in both orders, once with the folder implied by a/b
  // and once with its own entry a/.
  const std::vector<std::pair<std::vector<RawEntry>, std::string>> cases = {
      {{stored("a", "file"), stored("a/b", "inside")},
       "invalid Zip archive: entry \"a\" is both a file and a folder"},
      {{stored("a/", ""), stored("a", "file")}, "invalid Zip archive: entry \"a\" is both a file and a folder"},
      {{stored("ok.txt", "x"), encrypted_unsafe}, "unsupported Zip feature: encrypted entry \"../secret.txt\""},
  };
  for (const auto& [entries, error] : cases) {
    Workspace w;
    Result<ExtractedArchive> result = w.extract(entries);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), error);
  }
}

// Entries declaring together more than the free space (each 4 GiB, holding 1 byte) are refused
// before anything is written.
TEST(Extract, RefusesWhatCannotFitOnTheDisk) {
  Workspace w;
  struct statvfs space{};
  ASSERT_EQ(::statvfs(w.staging.c_str(), &space), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize bytes.
  const std::uint64_t free_bytes = std::uint64_t{space.f_bavail} * space.f_frsize;
  // Rounding down and adding 2 always passes the free space. With 10 GiB free, 10737418240 /
  // 4294967294 gives 2, so 4 entries declare about 16 GiB.
  const std::uint64_t count = free_bytes / 0xFFFFFFFEu + 2;
  ASSERT_LT(count, 100000u) << "too much free space for this test";
  std::vector<RawEntry> entries;
  for (std::uint64_t i = 0; i < count; ++i) {
    RawEntry e = stored("big" + std::to_string(i), "x");
    // The largest size the 32-bit field can state directly, since 0xFFFFFFFF marks a Zip64 entry.
    e.uncompressed_size = 0xFFFFFFFEu;
    entries.push_back(e);
  }
  Result<ExtractedArchive> result = w.extract(entries);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "No space left on device (os error 28)");
  // An empty staging folder shows that the declared sizes were added up before the first file was
  // created.
  EXPECT_TRUE(fs::is_empty(w.staging));
}

TEST(Extract, NeverWritesThroughALinkInTheStagingFolder) {
  Workspace w;
  const fs::path outside = w.tmp.path() / "outside";
  fs::create_directories(outside);
  write_bytes(outside / "grix.db", to_bytes("precious"));
  // Two kinds of link are planted: one standing for a folder on the way to an entry, one at the
  // very place of a file. Following either would write into the outside folder.
  fs::create_directory_symlink(outside, w.staging / "blobs");
  fs::create_symlink(outside / "grix.db", w.staging / "grix.db");

  Result<ExtractedArchive> through_folder = w.extract({stored("blobs/new.bin", "x")});
  ASSERT_FALSE(through_folder.ok());
  EXPECT_EQ(through_folder.message(), "cannot create folder \"blobs\": \"blobs\" is a symbolic link");
  Result<ExtractedArchive> onto_link = w.extract({stored("grix.db", "replaced")});
  ASSERT_FALSE(onto_link.ok());
  EXPECT_EQ(onto_link.message(), "cannot extract entry \"grix.db\": \"grix.db\" is a symbolic link");

  EXPECT_EQ(text_of(outside / "grix.db"), "precious");
  // Still a single entry outside, so new.bin was not created through the folder link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

TEST(Extract, DecodesAFixtureIntoFiles) {
  TempDir tmp;
  // Called directly with default options, unlike Workspace::extract, which turns sync off.
  Result<ExtractedArchive> result = extract_archive(fixture_dir() / "7z_deflate64.zip", tmp.path());
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_EQ(result->files.size(), 3u);
  for (const std::string& name : result->files) {
    EXPECT_EQ(read_bytes(tmp.path() / name), read_bytes(fixture_dir() / "content" / name)) << name;
  }
}

TEST(InstallExtracted, MovesFilesIntoPlaceAndKeepsTheRest) {
  Workspace w;
  const fs::path vault = w.tmp.path() / "vault";
  fs::create_directories(vault / "blobs");
  write_bytes(vault / "grix.db", to_bytes("old database"));
  write_bytes(vault / "blobs/keep.bin", to_bytes("kept"));
  const fs::path outside = w.tmp.path() / "outside.txt";
  write_bytes(outside, to_bytes("precious"));
  // A link at the place of an arriving file. Writing through it would change outside.txt, so the
  // install has to replace the link itself.
  fs::create_symlink(outside, vault / "search_index.bin");

  Result<ExtractedArchive> extracted = w.extract({stored("grix.db", "new database"), stored("blobs/new.bin", "new"),
                                                  stored("search_index.bin", "index"), stored("empty/", "")});
  ASSERT_TRUE(extracted.ok()) << extracted.message();
  Status installed = install_extracted(w.staging, *extracted, vault);
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(text_of(vault / "grix.db"), "new database");
  EXPECT_EQ(text_of(vault / "blobs/new.bin"), "new");
  EXPECT_EQ(text_of(vault / "blobs/keep.bin"), "kept");
  EXPECT_FALSE(fs::is_symlink(vault / "search_index.bin"));  // the link was replaced, not followed
  EXPECT_EQ(text_of(vault / "search_index.bin"), "index");
  EXPECT_EQ(text_of(outside), "precious");
  EXPECT_TRUE(fs::is_directory(vault / "empty"));
  // The staged file is gone because installing moves it instead of copying.
  EXPECT_FALSE(fs::exists(w.staging / "grix.db"));
}

TEST(InstallExtracted, RefusesALinkedFolderInTheTarget) {
  Workspace w;
  const fs::path vault = w.tmp.path() / "vault";
  const fs::path elsewhere = w.tmp.path() / "elsewhere";
  fs::create_directories(vault);
  fs::create_directories(elsewhere);
  // Here the link is a parent folder of the arriving file and not the file's own place. Replacing
  // it is no option, as the contents behind it belong elsewhere, so the install stops with an
  // error.
  fs::create_directory_symlink(elsewhere, vault / "blobs");
  Result<ExtractedArchive> extracted = w.extract({stored("blobs/new.bin", "new")});
  ASSERT_TRUE(extracted.ok()) << extracted.message();
  Status installed = install_extracted(w.staging, *extracted, vault);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.message(), "cannot restore \"blobs\": \"blobs\" is a symbolic link");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace grix::archive

namespace grix::archive {
namespace {

// The target folder as "path=content" lines (folders end in "/"), to compare before and after.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).generic_string();
    // Links are tested first because is_directory() follows them and would report a link to a
    // folder as a folder. The iterator does not descend into linked folders, and a link whose
    // target is missing is still listed.
    if (item.is_symlink()) {
      out.push_back(relative + "->" + fs::read_symlink(item.path()).string());
    } else if (item.is_directory()) {
      out.push_back(relative + "/");
    } else {
      out.push_back(relative + "=" + text_of(item.path()));
    }
  }
  // Directory iteration has no fixed order, so the lines are sorted to make two listings
  // comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(InstallPlanned, MovesTheReplacedAndDisplacedFilesIntoTheBackup) {
  Workspace w;
  const fs::path vault = w.tmp.path() / "vault";
  const fs::path backup = w.tmp.path() / "backup";
  fs::create_directories(vault / "blobs");
  fs::create_directories(backup);
  write_bytes(vault / "grix.db", to_bytes("old database"));
  write_bytes(vault / "grix.db-wal", to_bytes("old wal"));
  write_bytes(vault / "blobs/keep.bin", to_bytes("kept"));
  Result<ExtractedArchive> extracted =
      w.extract({stored("grix.db", "new database"), stored("blobs/deep/new.bin", "new")});
  ASSERT_TRUE(extracted.ok()) << extracted.message();
  const InstallFolders folders{w.staging, backup, vault};
  // The plan is made before anything moves, while the vault still shows which folders exist. blobs
  // is already there, so blobs/deep is the only folder to be created.
  Result<InstallPlan> plan = plan_install(*extracted, vault);
  ASSERT_TRUE(plan.ok()) << plan.message();
  EXPECT_EQ(plan->created_folders, std::vector<std::string>{"blobs/deep"});
  // The last argument names what must leave the vault although no archive entry replaces it. Names
  // that are not there, such as grix.db-shm and a/missing, are passed over without an error.
  Status installed = install_planned(folders, *plan, {"grix.db-wal", "grix.db-shm", "a/missing"});
  ASSERT_TRUE(installed.ok()) << installed.message();
  EXPECT_EQ(listing(vault), (std::vector<std::string>{"blobs/", "blobs/deep/", "blobs/deep/new.bin=new",
                                                       "blobs/keep.bin=kept", "grix.db=new database"}));
  // grix.db is in the backup because an arriving file took its place, and grix.db-wal because it
  // was named as displaced. keep.bin is neither, so it stayed in the vault.
  EXPECT_EQ(listing(backup), (std::vector<std::string>{"grix.db-wal=old wal", "grix.db=old database"}));
}

TEST(InstallPlanned, ADisplacedFolderGoesWholeOrAsFarAsTheArrivingFilesLeaveIt) {
  Workspace w;
  const fs::path vault = w.tmp.path() / "vault";
  const fs::path backup = w.tmp.path() / "backup";
  fs::create_directories(vault / "blobs" / "revisions" / "n1");
  fs::create_directories(vault / "blobs" / "revisions" / "n2");
  fs::create_directories(vault / "old-only");
  fs::create_directories(backup);
  write_bytes(vault / "blobs/a.bin", to_bytes("old a"));
  write_bytes(vault / "blobs/b.bin", to_bytes("old b"));
  write_bytes(vault / "blobs/revisions/n1/r.bin", to_bytes("old r"));
  write_bytes(vault / "blobs/revisions/n2/s.bin", to_bytes("old s"));
  write_bytes(vault / "old-only/x", to_bytes("x"));
  write_bytes(vault / "kept.txt", to_bytes("not the restore's business"));
  const std::vector<std::string> before = listing(vault);
  Result<ExtractedArchive> extracted =
      w.extract({stored("blobs/a.bin", "new a"), stored("blobs/revisions/n2/t.bin", "new t")});
  ASSERT_TRUE(extracted.ok()) << extracted.message();
  const InstallFolders folders{w.staging, backup, vault};
  // The plan is kept because undo_install below needs the same one that the install used.
  const InstallPlan plan = *plan_install(*extracted, vault);
  // blobs cannot move as one piece, since a.bin and revisions/n2/t.bin arrive inside it. Its old
  // files go one by one and n1, where nothing arrives, leaves completely, while blobs, revisions
  // and n2 stay as folders. old-only goes whole, and kept.txt is not named and so is not touched.
  ASSERT_TRUE(install_planned(folders, plan, {"blobs", "old-only", "nothing-here"}).ok());
  EXPECT_EQ(listing(vault), (std::vector<std::string>{"blobs/", "blobs/a.bin=new a", "blobs/revisions/",
                                                       "blobs/revisions/n2/", "blobs/revisions/n2/t.bin=new t",
                                                       "kept.txt=not the restore's business"}));
  EXPECT_EQ(listing(backup),
            (std::vector<std::string>{"blobs/", "blobs/a.bin=old a", "blobs/b.bin=old b", "blobs/revisions/",
                                      "blobs/revisions/n1/", "blobs/revisions/n1/r.bin=old r", "blobs/revisions/n2/",
                                      "blobs/revisions/n2/s.bin=old s", "old-only/", "old-only/x=x"}));
  // And back again, as after a crash.
  ASSERT_TRUE(undo_install(folders, plan).ok());
  EXPECT_EQ(listing(vault), before);
}

TEST(InstallPlanned, AnUndoAfterAFailurePutsTheTargetBackAsItWas) {
  Workspace w;
  const fs::path vault = w.tmp.path() / "vault";
  const fs::path backup = w.tmp.path() / "backup";
  // A folder bearing the name of an arriving file. A file cannot be moved onto a folder, which
  // makes the install fail partway.
  fs::create_directories(vault / "blobs" / "clash.bin");
  fs::create_directories(backup);
  write_bytes(vault / "grix.db", to_bytes("old database"));
  write_bytes(vault / "grix.db-journal", to_bytes("old journal"));
  // The target of this link is never created. The listing records the link's own text, so the
  // comparison shows whether undo restores the link itself.
  fs::create_symlink(w.tmp.path() / "elsewhere", vault / "link");
  const std::vector<std::string> before = listing(vault);
  Result<ExtractedArchive> extracted =
      w.extract({stored("grix.db", "new database"), stored("fresh/a/b.txt", "b"), stored("link", "not a link"),
                 stored("blobs/clash.bin", "a file where a folder is")});
  ASSERT_TRUE(extracted.ok()) << extracted.message();
  const InstallFolders folders{w.staging, backup, vault};
  const InstallPlan plan = *plan_install(*extracted, vault);
  Status installed = install_planned(folders, plan, {"grix.db-journal"});
  EXPECT_EQ(installed.message(), "Is a directory (os error 21)");
  // The failed install leaves its partial changes in place and does not roll back by itself. The
  // caller has to run undo_install with the same folders and plan.
  EXPECT_NE(listing(vault), before);
  ASSERT_TRUE(undo_install(folders, plan).ok());
  // Equal listings also mean that fresh and fresh/a are gone, the folders the install would create
  // for b.txt.
  EXPECT_EQ(listing(vault), before);
  // Whatever had been moved aside went back into the vault, so nothing is left in the backup.
  EXPECT_TRUE(fs::is_empty(backup));
  EXPECT_EQ(text_of(w.staging / "grix.db"), "new database");  // back where it was staged
}

}  // namespace
}  // namespace grix::archive
