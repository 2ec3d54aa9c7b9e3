// libFuzzer target for the ZIP reader. Each input is read twice: as a ZIP archive (directory,
// names, every entry decoded and checked), and as a raw Deflate / Deflate64 stream for our own
// inflater, whose Deflate output must match zlib's whenever zlib accepts the stream.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/entry_name.h"
#include "archive/inflate.h"
#include "archive/zip_reader.h"

namespace {

using namespace grix;
using namespace grix::archive;

constexpr std::uint64_t kMaxOutput = 4u << 20;

class LimitedSink final : public ByteSink {
 public:
  Status write(ByteView data) override {
    total += data.size();
    if (total > kMaxOutput) return make_error("output limit");
    out.insert(out.end(), data.begin(), data.end());
    return ok_status();
  }
  std::uint64_t total = 0;
  Bytes out;
};

class OneShotSource final : public ByteSource {
 public:
  explicit OneShotSource(ByteView data) : data_(data) {}
  Result<ByteView> next() override {
    ByteView piece = data_;
    data_ = {};
    return piece;
  }

 private:
  ByteView data_;
};

// zlib's raw inflate of `data`, or false when zlib refuses it or it passes the output limit.
bool zlib_inflate(ByteView data, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  std::uint8_t buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (out.size() > kMaxOutput) rc = Z_BUF_ERROR;
    if (rc == Z_OK && z.avail_out != 0 && z.avail_in == 0) rc = Z_BUF_ERROR;  // truncated
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

void fuzz_archive(const std::uint8_t* data, std::size_t size) {
  Result<ZipReader> reader = ZipReader::open_memory(Bytes(data, data + size));
  if (!reader.ok()) return;
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    const ZipEntry& entry = reader->entries()[i];
    (void)safe_relative_path(entry.name);
    if (entry.uncompressed_size > kMaxOutput) continue;
    LimitedSink sink;
    Status status = reader->read_entry(i, sink);
    if (status.ok() && sink.total != entry.uncompressed_size) std::abort();
  }
}

void fuzz_inflate(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  {
    OneShotSource source(input);
    LimitedSink sink;
    (void)inflate_stream(source, sink, DeflateVariant::kDeflate64, "damaged");
  }
  OneShotSource source(input);
  LimitedSink ours;
  const bool ours_ok = inflate_stream(source, ours, DeflateVariant::kDeflate, "damaged").ok();
  Bytes theirs;
  if (zlib_inflate(input, theirs) && (!ours_ok || ours.out != theirs)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_archive(data, size);
  fuzz_inflate(data, size);
  return 0;
}
