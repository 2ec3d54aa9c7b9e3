// Decompression of one entry's data for every method the reader supports: Stored (0), Deflate
// (8), Deflate64 (9), bzip2 (12), LZMA (14), Zstandard (93) and XZ (95).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/stream.h"

namespace grix::archive {

// The most memory one decoder may ask for (LZMA dictionary, XZ decoder). Archives made by common
// tools stay far below it; a hostile header cannot make a decoder reserve more.
inline constexpr std::uint64_t kMaxDecoderMemory = 256u << 20;

bool is_supported_method(std::uint16_t method);

// A short name of `method` for messages ("Deflate64", "method 98").
std::string method_name(std::uint16_t method);

struct EntryCoding {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;                // the entry's general-purpose flags
  std::uint64_t uncompressed_size = 0;    // as declared by the central directory
};

// Decodes the compressed data of one entry from `in` into `out`. The compressed stream must end
// properly (a truncated stream is an error); bytes after its end are ignored. Checking the
// output's size and CRC is the caller's job (it sees every byte passing into `out`).
// `entry_label` is the quoted entry name used in error texts. Errors: "invalid Zip archive:
// damaged <method> data in entry <name>", "unsupported Zip feature: ..." for methods or
// parameters this reader does not handle, and the errors of `in` and `out` unchanged.
Status decode_entry_data(const EntryCoding& coding, ByteSource& in, ByteSink& out,
                         std::string_view entry_label);

}  // namespace grix::archive
