// Our own Deflate decoder, written because no system library reads Deflate64 (ZIP method 9):
// the same format with a 64 KiB window, length code 285 taking 16 extra bits, and distance
// codes 30 and 31. It also decodes plain Deflate (method 8), which lets the two be checked
// against zlib.
#pragma once

#include <string>

#include "archive/stream.h"

namespace grix::archive {

enum class DeflateVariant { kDeflate, kDeflate64 };

// Decodes one raw Deflate stream (no zlib or gzip wrapper) from `in` into `out`, until its final
// block ends; input after that is ignored. Memory use is fixed (a 256 KiB output buffer and the
// code tables), whatever the input declares. A malformed or truncated stream fails with
// `damaged_text`; errors of `in` and `out` are passed on unchanged.
Status inflate_stream(ByteSource& in, ByteSink& out, DeflateVariant variant,
                      const std::string& damaged_text);

}  // namespace grix::archive
