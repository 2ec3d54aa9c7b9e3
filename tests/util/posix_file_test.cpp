// The POSIX file module: reads and writes finish their whole job through signals and short
// transfers, read_fully stops exactly at the end of a file, and failed opens give the OS texts.
#include "util/posix_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "util/file_io.h"
#include "util/random.h"
#include "util/user_files.h"

namespace grix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole file that a UserFileReader reads, in memory: its rules seen through one call.
Result<Bytes> read_user_file(std::string_view text, std::uint64_t max_size) {
  constexpr std::size_t kFirstPiece = 64 * 1024;
  GRIX_TRY_ASSIGN(UserFileReader reader, UserFileReader::open(text, max_size));
  // One byte more than a known size, so that reaching the end needs no second, larger buffer.
  Bytes out(reader.size() ? static_cast<std::size_t>(*reader.size()) + 1 : kFirstPiece);
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) out.resize(2 * out.size());  // a file read to its end, past the room so far
    const std::span<std::uint8_t> rest(out.data() + done, out.size() - done);
    GRIX_TRY_ASSIGN(const std::size_t n, reader.read(rest));
    done += n;
    if (n < rest.size()) break;  // the end of the file
  }
  out.resize(done);
  return out;
}

std::atomic<int> g_signals_handled{0};

// While alive, SIGUSR1 runs a handler installed without SA_RESTART: a system call blocked when the
// signal lands fails with EINTR (or returns what it transferred so far) instead of being restarted
// by the kernel, as it would be in a program whose library installed such a handler.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action{};
    action.sa_handler = [](int) { g_signals_handled.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

 private:
  struct sigaction previous_{};
};

// Runs `work` on a thread of its own and sends that thread SIGUSR1 every few hundred microseconds
// until the work is done; returns the work's result.
template <class Work>
auto run_under_signals(Work work) {
  std::promise<pthread_t> started;
  std::atomic<bool> done{false};
  auto result = std::async(std::launch::async, [&] {
    started.set_value(::pthread_self());
    auto value = work();
    done = true;
    return value;
  });
  const pthread_t target = started.get_future().get();
  while (!done) {
    ::pthread_kill(target, SIGUSR1);
    std::this_thread::sleep_for(200us);
  }
  return result.get();
}

struct Pipe {
  Pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_end = UniqueFd(ends[0]);
      write_end = UniqueFd(ends[1]);
    }
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

// Feeds `data` into `fd` in small pieces with pauses, so the reader on the other end waits (and
// is interrupted) many times.
void trickle(int fd, ByteView data) {
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t piece = std::min<std::size_t>(4096, data.size() - done);
    ASSERT_TRUE(write_fully(fd, data.subspan(done, piece)).ok());
    done += piece;
    std::this_thread::sleep_for(100us);
  }
}

// Drains `fd` in small pieces with pauses, so the writer on the other end finds the pipe full
// (and is interrupted) many times.
Bytes drain(int fd, std::size_t size) {
  Bytes received;
  std::uint8_t piece[1000];
  while (received.size() < size) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.insert(received.end(), piece, piece + n);
    std::this_thread::sleep_for(50us);
  }
  return received;
}

TEST(PosixFileSignals, AReadInterruptedBySignalsCompletesWithEveryByte) {
  InterruptingSignal interrupting;
  Pipe channel;
  ASSERT_TRUE(channel.read_end.valid());

  // Without the module's retries the first signal ends a read that waits on the pipe.
  const auto [raw_result, raw_errno] = run_under_signals([&] {
    std::uint8_t byte = 0;
    const ssize_t n = ::read(channel.read_end.get(), &byte, 1);
    return std::pair<ssize_t, int>(n, errno);
  });
  ASSERT_EQ(raw_result, -1);
  ASSERT_EQ(raw_errno, EINTR);

  const Bytes sent = random_bytes(256 * 1024);
  const int before = g_signals_handled.load();
  std::thread writer([&] {
    trickle(channel.write_end.get(), sent);
    channel.write_end.reset();  // the end of the stream
  });
  // Room for one byte more than is sent: the read waits for it until the writer closes its end,
  // then says how much came.
  Bytes received(sent.size() + 1);
  const Result<std::size_t> read = run_under_signals([&] { return read_fully(channel.read_end.get(), received); });
  if (!read.ok()) (void)drain(channel.read_end.get(), sent.size());  // lets a failed test's writer finish
  writer.join();
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_GT(g_signals_handled.load(), before);
  ASSERT_EQ(*read, sent.size());
  received.resize(*read);
  EXPECT_EQ(received, sent);
}

TEST(PosixFileSignals, ShortWritesIntoAFullPipeComplete) {
  InterruptingSignal interrupting;
  Pipe channel;
  ASSERT_TRUE(channel.write_end.valid());
  // The smallest pipe buffer (one page): a large write fills it many times over.
  ASSERT_GT(::fcntl(channel.write_end.get(), F_SETPIPE_SZ, 4096), 0);
  const Bytes sent = random_bytes((1u << 20) + 1);

  // Without the module a signal cuts a write that waits on the full pipe short: it returns what
  // fitted (one page) and the caller must write the rest itself.
  {
    const ssize_t raw = run_under_signals([&] { return ::write(channel.write_end.get(), sent.data(), 64 * 1024); });
    ASSERT_GT(raw, 0);
    ASSERT_LT(raw, 64 * 1024);
    EXPECT_EQ(drain(channel.read_end.get(), static_cast<std::size_t>(raw)), Bytes(sent.begin(), sent.begin() + raw));
  }

  const int before = g_signals_handled.load();
  std::future<Bytes> received = std::async(std::launch::async, [&] { return drain(channel.read_end.get(), sent.size()); });
  const Status written = run_under_signals([&] { return write_fully(channel.write_end.get(), sent); });
  channel.write_end.reset();  // the end of the stream, also for a write that failed part-way
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_GT(g_signals_handled.load(), before);
  EXPECT_EQ(received.get(), sent);
}

TEST(PosixFileSignals, AWaitForInputLastsUntilItsDeadlineThroughSignals) {
  InterruptingSignal interrupting;
  Pipe channel;
  const auto deadline = std::chrono::steady_clock::now() + 100ms;
  const Result<bool> quiet = run_under_signals([&] { return wait_readable(channel.read_end.get(), deadline); });
  ASSERT_TRUE(quiet.ok()) << quiet.message();
  EXPECT_FALSE(*quiet);
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);

  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(write_fully(channel.write_end.get(), to_bytes("x")).ok());
  });
  const Result<bool> woken = run_under_signals(
      [&] { return wait_readable(channel.read_end.get(), std::chrono::steady_clock::now() + 60s); });
  writer.join();
  ASSERT_TRUE(woken.ok()) << woken.message();
  EXPECT_TRUE(*woken);
}

// Sizes at the edges of the pieces that callers read in: 64 KiB (read_file_into's growth step)
// and 1 MiB (read_file_chunks), and the empty and one-byte files.
class ReadFullySizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadFullySizes, GivesTheExactBytesAndStopsAtTheEnd) {
  const std::size_t size = GetParam();
  testing::TempDir temp;
  const fs::path path = temp.path() / "file";
  const Bytes content = random_bytes(size);
  {
    Result<UniqueFd> fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_TRUE(fd.ok()) << fd.message();
    // Written in two parts, the second at an offset, to cover both writes.
    const std::size_t half = size / 2;
    ASSERT_TRUE(write_fully(fd->get(), ByteView(content).first(half)).ok());
    ASSERT_TRUE(pwrite_fully(fd->get(), ByteView(content).subspan(half), half).ok());
    ASSERT_TRUE(fd->close().ok());
  }
  Result<UniqueFd> fd = open_fd(path, O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(fd.ok()) << fd.message();

  // Whole, into room for more: the count says where the file ended.
  Bytes whole(size + 100, 0xAA);
  Result<std::size_t> read = read_fully(fd->get(), whole);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, size);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(*read)), content);
  EXPECT_EQ(whole[size], 0xAA);  // nothing written past the end of the file

  // From offsets, in pieces of 64 KiB, as a reader of a large file does: every piece but the last
  // is full, and the last one is short (or empty).
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{size / 3}}) {
    Bytes pieces;
    Bytes piece(64 * 1024);
    for (std::uint64_t offset = start;;) {
      read = pread_fully(fd->get(), piece, offset);
      ASSERT_TRUE(read.ok()) << read.message();
      pieces.insert(pieces.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*read));
      offset += *read;
      if (*read < piece.size()) break;
    }
    EXPECT_EQ(pieces, Bytes(content.begin() + static_cast<std::ptrdiff_t>(start), content.end())) << start;
  }

  // The whole-file readers built on it.
  Result<Bytes> file = read_file(path);
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_EQ(*file, content);
  EXPECT_EQ(*read_file(path, LastLink::kRefuse), content);
  Result<Bytes> user_file = read_user_file(path.string(), UINT64_MAX);
  ASSERT_TRUE(user_file.ok()) << user_file.message();
  EXPECT_EQ(*user_file, content);
  Bytes chunks;
  std::vector<std::size_t> chunk_sizes;
  ASSERT_TRUE(read_file_chunks(path, [&](ByteView chunk) {
                chunks.insert(chunks.end(), chunk.begin(), chunk.end());
                chunk_sizes.push_back(chunk.size());
              }).ok());
  EXPECT_EQ(chunks, content);
  EXPECT_EQ(chunk_sizes.size(), (size + kReadChunkSize - 1) / kReadChunkSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFullySizes,
                         ::testing::Values(0, 1, (64u << 10) - 1, 64u << 10, (64u << 10) + 1, (1u << 20) - 1,
                                           1u << 20, (1u << 20) + 1));

TEST(OpenFd, FailuresGiveTheOsText) {
  testing::TempDir temp;
  const fs::path folder = temp.path() / "folder";
  const fs::path file = temp.path() / "file";
  const fs::path link = temp.path() / "link";
  fs::create_directory(folder);
  ASSERT_TRUE(write_new_file(file, to_bytes("content")).ok());
  fs::create_symlink(file, link);

  struct Case {
    std::string name;  // inside the temporary folder
    int flags;
    std::string text;
    int code;
  };
  const std::vector<Case> cases = {
      {"missing", O_RDONLY, "No such file or directory (os error 2)", ENOENT},
      {"missing/below", O_RDONLY, "No such file or directory (os error 2)", ENOENT},
      {"folder", O_WRONLY, "Is a directory (os error 21)", EISDIR},
      {"link", O_RDONLY | O_NOFOLLOW, "Too many levels of symbolic links (os error 40)", ELOOP},
      {"file", O_RDONLY | O_DIRECTORY, "Not a directory (os error 20)", ENOTDIR},
      {"file/below", O_RDONLY, "Not a directory (os error 20)", ENOTDIR},
      {"file", O_WRONLY | O_CREAT | O_EXCL, "File exists (os error 17)", EEXIST},
  };
  Result<UniqueFd> folder_fd = open_fd(temp.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_TRUE(folder_fd.ok()) << folder_fd.message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<UniqueFd> by_path = open_fd(temp.path() / c.name, c.flags | O_CLOEXEC, 0600);
    ASSERT_FALSE(by_path.ok());
    EXPECT_EQ(by_path.message(), c.text);
    EXPECT_EQ(by_path.error().os_code, c.code);
    const Result<UniqueFd> in_folder = open_fd_at(folder_fd->get(), c.name.c_str(), c.flags | O_CLOEXEC, 0600);
    ASSERT_FALSE(in_folder.ok());
    EXPECT_EQ(in_folder.message(), c.text);
    EXPECT_EQ(in_folder.error().os_code, c.code);
  }
  // The link itself is fine to follow.
  const Result<UniqueFd> followed = open_fd(link, O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(followed.ok()) << followed.message();
}

// The files of /proc (and /sys) say they hold nothing, whatever they hold. A source of the user's is
// read to its end instead of being taken at its word, bounded by the same limit as any other file,
// and a read that fails is an error, never an empty file.
TEST(ReadUserFile, FilesThatSayTheyAreEmptyAreReadToTheirEnd) {
  testing::TempDir temp;
  const fs::path ten = temp.path() / "ten";
  ASSERT_TRUE(write_new_file(ten, to_bytes("0123456789")).ok());
  const fs::path empty = temp.path() / "empty";
  ASSERT_TRUE(write_new_file(empty, {}).ok());
  struct Case {
    std::string path;
    std::uint64_t max_size;
    std::string starts_with;  // of the content read
    std::string error;        // or the error
  };
  const std::vector<Case> cases = {
      {"/proc/self/status", UINT64_MAX, "Name:\t", ""},
      {"/proc/self/status", 1u << 20, "Name:\t", ""},
      {"/proc/self/status", 10, "", "file too large: more than 10 bytes"},
      {"/proc/self/mem", UINT64_MAX, "", "Input/output error (os error 5)"},  // its address 0 is not mapped
      {ten.string(), 10, "0123456789", ""},
      {ten.string(), 9, "", "file too large: more than 9 bytes"},
      {empty.string(), 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " up to " + std::to_string(c.max_size));
    const Result<Bytes> read = read_user_file(c.path, c.max_size);
    if (!c.error.empty()) {
      EXPECT_EQ(read.message(), c.error);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_TRUE(as_text(*read).starts_with(c.starts_with)) << as_text(*read);
    EXPECT_EQ(read->empty(), c.starts_with.empty());
  }

  // One far longer than the first piece read: 200 more mappings of this process add well over
  // 100 KB to /proc/self/smaps, and every one of them is in what is read. Each readable page lies
  // between inaccessible ones, so that none merges with a neighbour into one mapping.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kMappings = 200;
  const std::size_t reserved = (2 * kMappings + 1) * page;
  auto* base = static_cast<std::uint8_t*>(
      ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  std::vector<std::uint8_t*> mappings;
  for (std::size_t i = 0; i < kMappings; ++i) {
    mappings.push_back(base + (2 * i + 1) * page);
    ASSERT_EQ(::mprotect(mappings.back(), page, PROT_READ), 0);
  }
  const Result<Bytes> smaps = read_user_file("/proc/self/smaps", UINT64_MAX);
  ASSERT_TRUE(smaps.ok()) << smaps.message();
  EXPECT_GT(smaps->size(), std::size_t{128 * 1024});
  const std::string text = "\n" + std::string(as_text(*smaps));
  for (const std::uint8_t* at : mappings) {
    char start[32];
    std::snprintf(start, sizeof start, "\n%lx-", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(at)));
    EXPECT_NE(text.find(start), std::string::npos) << start + 1;
  }
  ::munmap(base, reserved);
}

TEST(UniqueFd, OwnsOneDescriptorAndClosesItOnce) {
  Pipe channel;
  const int number = channel.read_end.get();
  ASSERT_GE(number, 0);
  UniqueFd moved = std::move(channel.read_end);
  EXPECT_FALSE(channel.read_end.valid());
  EXPECT_EQ(moved.get(), number);

  Result<UniqueFd> copy = duplicate_fd(moved.get());
  ASSERT_TRUE(copy.ok()) << copy.message();
  EXPECT_NE(copy->get(), number);
  EXPECT_EQ(::fcntl(copy->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // not passed on to programs it starts

  EXPECT_TRUE(moved.close().ok());
  EXPECT_FALSE(moved.valid());
  EXPECT_EQ(::fcntl(number, F_GETFD), -1);  // closed
  EXPECT_TRUE(moved.close().ok());          // nothing left to close

  // A close that fails says why (here: a number that was never open).
  UniqueFd never_open(1 << 20);
  EXPECT_EQ(never_open.close().message(), "Bad file descriptor (os error 9)");
  EXPECT_FALSE(duplicate_fd(1 << 20).ok());
}

}  // namespace
}  // namespace grix
