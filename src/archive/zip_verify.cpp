/*
 * Reads a written archive back through ZipReader and puts any failure under one common prefix. The
 * directory is compared with the writer's records first, because the entry checks that follow on
 * several threads use the count of those records to index the reader's entries.
 */
#include "archive/zip_verify.h"

#include "archive/worker_pool.h"
#include "archive/zip_format.h"
#include "archive/zip_reader.h"

namespace grix::archive {
namespace {

// Output is dropped as it arrives, since read_entry itself checks size and CRC-32 while decoding.
class DiscardingSink final : public ByteSink {
 public:
  Status write(ByteView) override { return ok_status(); }
};

Status compare_directory(const ZipReader& reader, const std::vector<WrittenEntry>& written) {
  const std::vector<ZipEntry>& entries = reader.entries();
  // Equal counts let the loop index both lists with the same `i`.
  if (entries.size() != written.size()) {
    return make_error("it lists " + std::to_string(entries.size()) + " entries instead of " +
                      std::to_string(written.size()));
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& found = entries[i];
    const WrittenEntry& expected = written[i];
    if (found.name != expected.name || found.crc32 != expected.crc32 ||
        found.compressed_size != expected.compressed_size || found.uncompressed_size != expected.size ||
        found.local_header_offset != expected.offset) {
      return make_error("entry " + zip::quote_entry_name(expected.name) + " is not listed as it was written");
    }
  }
  return ok_status();
}

// Each call has its own sink, so calls on different threads share only the reader, which allows
// that.
Status check_entry(const ZipReader& reader, std::size_t index) {
  GRIX_TRY_STATUS(reader.check_local_header(index));
  DiscardingSink sink;
  return reader.read_entry(index, sink);
}

Status verify(const std::filesystem::path& path, const std::vector<WrittenEntry>& written, unsigned threads) {
  GRIX_TRY_ASSIGN(ZipReader reader, ZipReader::open_file(path));
  GRIX_TRY_STATUS(compare_directory(reader, written));
  return run_indexed(written.size(), threads, [&](std::size_t index) { return check_entry(reader, index); });
}

}  // namespace

Status verify_written_archive(const std::filesystem::path& path, const std::vector<WrittenEntry>& written,
                              unsigned threads) {
  Status status = verify(path, written, threads);
  if (!status.ok()) return make_error("the archive did not read back correctly: " + status.message());
  return ok_status();
}

}  // namespace grix::archive
