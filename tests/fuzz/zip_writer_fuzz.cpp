// libFuzzer target for the ZIP writer against the reader. Each input describes an archive: the
// writer's limits (threads, chunk size, whole-file limit, in-flight budget, ZIP64 fields) and a
// few entries (size up to 1.5 MiB, contents zeros, text or random bytes, added as bytes or as a
// file). The archive must finish (which reads it back itself) and read back entry for entry,
// byte for byte; anything else aborts.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "util/file_io.h"

namespace {

using namespace grix;
using namespace grix::archive;
namespace fs = std::filesystem;

constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kRecordSize = 5;

// Reads the input front to back; zeros once it runs out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zip-writer-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(work_dir(), ignored);
    });
    return fs::path(pattern);
  }();
  return dir;
}

Bytes contents(std::uint8_t kind, std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  std::mt19937 rng(seed);
  switch (kind % 3) {
    case 0: break;
    case 1:
      for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>("vault note blob "[(i + rng() % 3) % 16]);
      break;
    default:
      for (auto& byte : out) byte = static_cast<std::uint8_t>(rng());
  }
  return out;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  ZipWriterOptions options;
  options.threads = 1 + input.byte() % 2;
  options.chunk_size = (32u << 10) + (std::size_t{input.byte()} << 12);
  options.whole_file_limit = (32u << 10) + (std::size_t{input.byte()} << 14);
  options.max_buffered_bytes = input.byte() % 2 == 0 ? 1 : (64u << 20);
  options.force_zip64 = input.byte() % 4 == 0;

  const fs::path archive = work_dir() / "archive.zip";
  auto writer = ZipWriter::create(archive, options);
  check(writer.ok());
  std::vector<std::pair<std::string, Bytes>> expected;
  while (expected.size() < kMaxEntries && input.left() >= kRecordSize) {
    const std::uint8_t kind = input.byte();
    std::size_t length = input.byte();
    length |= std::size_t{input.byte()} << 8;
    length |= std::size_t{input.byte()} << 16;
    length %= 1536u << 10;
    const std::uint8_t seed = input.byte();
    const std::string name = "entry-" + std::to_string(expected.size());
    Bytes bytes = contents(kind, length, seed);
    if (kind & 0x80) {
      const fs::path source = work_dir() / name;
      check(write_file_atomic(source, bytes).ok());
      Result<bool> added = (*writer)->add_file(source, name);
      check(added.ok() && *added);
    } else {
      check((*writer)->add_bytes(name, bytes).ok());
    }
    expected.emplace_back(name, std::move(bytes));
  }
  check((*writer)->finish().ok());

  Result<ZipReader> reader = ZipReader::open_file(archive);
  check(reader.ok() && reader->entries().size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    check(reader->entries()[i].name == expected[i].first);
    Result<Bytes> read = reader->read_entry_bytes(i, 2u << 20);
    check(read.ok() && *read == expected[i].second);
  }
  return 0;
}
