// Reading a freshly written archive back before anyone relies on it: a backup that cannot be
// restored must fail while the earlier one still exists, not on the day it is needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace grix::archive {

// What the writer recorded for one entry.
struct WrittenEntry {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // of the local header
};

// Opens the archive at `path` with ZipReader and checks that its central directory lists exactly
// `written`, in order and with the same values; that every local header agrees with it; and that
// every entry decodes to its size and CRC-32. Entries are decoded on up to `threads` threads.
// Errors: "the archive did not read back correctly: <detail>", where the detail is the reader's
// text or names the first entry that differs from what was written.
Status verify_written_archive(const std::filesystem::path& path, const std::vector<WrittenEntry>& written,
                              unsigned threads);

}  // namespace grix::archive
