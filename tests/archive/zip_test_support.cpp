/*
 * Builds the inputs of the archive tests and wraps the outside tools they use. build_zip lays out
 * an archive from RawEntry values and writes false sizes, checksums or offsets as told; stored and
 * packed fill in such entries, and raw_deflate supplies compressed data. The rest reads and writes
 * files, throwing on failure, and runs shell commands whose exit status is the only result.
 */
#include "archive/zip_test_support.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "archive/zip_format.h"

namespace grix::archive::testing {

using namespace zip;

// Grows the local part and the central directory side by side, then joins them and adds the end
// record. Two stored entries with 5-byte names and 5 bytes of data take 30 + 5 + 5 = 40 bytes
// each, so the second starts at offset 40, the directory at 80 and the end record at 80 + 2 * 51 =
// 182.
Bytes build_zip(const std::vector<RawEntry>& entries) {
  Bytes local;
  Bytes central;
  for (const RawEntry& e : entries) {
    const Bytes& content = e.content ? *e.content : e.data;
    // Overrides of CRC and size go into both headers, so the two agree even when the value is
    // false.
    const std::uint32_t crc = e.crc.value_or(crc32_of(content));
    const std::uint32_t size = e.uncompressed_size.value_or(static_cast<std::uint32_t>(content.size()));
    // Must be taken before the local header is appended.
    const auto offset = static_cast<std::uint32_t>(local.size());
    RecordBuilder l(local);
    l.u32(kLocalHeaderSignature);
    l.u16(20);
    l.u16(e.flags);
    l.u16(e.method);
    l.u16(0);
    l.u16(0x21);
    l.u32(crc);
    l.u32(static_cast<std::uint32_t>(e.data.size()));
    l.u32(size);
    l.u16(static_cast<std::uint16_t>(e.name.size()));
    l.u16(0);
    l.text(e.name);
    local.insert(local.end(), e.data.begin(), e.data.end());
    RecordBuilder c(central);
    c.u32(kCentralHeaderSignature);
    c.u16(0x0314);
    c.u16(20);
    c.u16(e.flags);
    c.u16(e.method);
    c.u16(0);
    c.u16(0x21);
    c.u32(crc);
    c.u32(static_cast<std::uint32_t>(e.data.size()));
    c.u32(size);
    c.u16(static_cast<std::uint16_t>(e.name.size()));
    c.u16(0);
    c.u16(0);
    c.u16(0);
    c.u16(0);
    c.u32(0);
    // An overriding offset changes this field alone; the local header stays where it was written.
    c.u32(e.offset.value_or(offset));
    c.text(e.name);
  }
  Bytes out = local;
  out.insert(out.end(), central.begin(), central.end());
  RecordBuilder end(out);
  end.u32(kEndOfCentralDirSignature);
  end.u16(0);
  end.u16(0);
  end.u16(static_cast<std::uint16_t>(entries.size()));
  end.u16(static_cast<std::uint16_t>(entries.size()));
  end.u32(static_cast<std::uint32_t>(central.size()));
  end.u32(static_cast<std::uint32_t>(local.size()));
  end.u16(0);
  return out;
}

RawEntry stored(std::string name, std::string_view text) {
  RawEntry e;
  e.name = std::move(name);
  e.data = to_bytes(text);
  return e;
}

// Compresses nothing: `data` goes in as given and `content` only supplies the CRC and size, so the
// two need not match.
RawEntry packed(std::string name, Bytes data, std::uint16_t method, Bytes content) {
  RawEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  e.content = std::move(content);
  return e;
}

Bytes raw_deflate(ByteView data, int level, bool fixed_codes) {
  z_stream z{};
  // Negative window bits ask zlib for raw Deflate without header or checksum; 15 means a 32 KiB
  // window.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, fixed_codes ? Z_FIXED : Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound covers the worst case, so a single call with Z_FINISH has to reach the end of the
  // stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t crc32_of(ByteView data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::filesystem::path fixture_dir() { return std::filesystem::path(GRIX_SOURCE_DIR) / "tests/fixtures/zip"; }

// The parent folder must exist already, as ofstream creates only the file.
void write_bytes(const std::filesystem::path& path, ByteView data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators take bytes as they are; formatted reading would skip white space.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each command ends in a space, ready for the result of shell_quote. Python's testzip returns None
// when all entries are intact, so the expression is False and the exit status 0.
std::vector<ArchiveTester> archive_testers() {
  return {
      {"unzip", "unzip -tqq "},
      {"7z", "7z t "},
      {"python3", "python3 -c \"import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" "},
  };
}

bool have_tool(const std::string& tool) { return run_quietly("command -v " + tool); }

bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shell_quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    // Nothing is special inside single quotes except the quote itself, so it closes the string,
    // adds an escaped quote and opens a new one: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace grix::archive::testing
