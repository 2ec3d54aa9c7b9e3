// The two ends of a decoding pipeline: where compressed bytes come from and where decoded bytes go.
// Decoders pull input and push output, so no decoder has to suspend in the middle of a symbol and
// no side ever needs more than one piece in memory.
#pragma once

#include "util/bytes.h"
#include "util/result.h"

namespace grix::archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next piece of input, or an empty view at the end. The view stays valid until the next
  // call. An error (a failed read) is passed on by every decoder unchanged.
  virtual Result<ByteView> next() = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next piece of output. An error stops the decoder and is passed on unchanged.
  virtual Status write(ByteView data) = 0;
};

}  // namespace grix::archive
