#include "archive/decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "archive/inflate.h"
#include "archive/zip_format.h"

namespace grix::archive {
namespace {

constexpr std::size_t kOutputPiece = 256 * 1024;

// One call of a streaming C decoder: how much input it took, how much output it gave, and
// whether the stream is complete.
struct Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool done = false;
};

enum class StepFailure { kDamaged, kTooMuchMemory };

class StreamCodec {
 public:
  virtual ~StreamCodec() = default;
  // `input_ended` tells that `in` is the last input there will be.
  virtual Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool input_ended) = 0;
};

struct DecodeTexts {
  std::string damaged;
  std::string too_much_memory;
};

Error step_error(StepFailure failure, const DecodeTexts& texts) {
  return make_error(failure == StepFailure::kDamaged ? texts.damaged : texts.too_much_memory);
}

// Feeds `codec` until it reports the end of its stream. Running out of input first, or a call
// that makes no progress, means the stream is truncated or damaged.
Status drive(StreamCodec& codec, ByteView initial, ByteSource& in, ByteSink& out,
             const DecodeTexts& texts) {
  std::vector<std::uint8_t> buffer(kOutputPiece);
  ByteView input = initial;
  bool ended = false;
  for (;;) {
    if (input.empty() && !ended) {
      GRIX_TRY_ASSIGN(input, in.next());
      if (input.empty()) ended = true;
    }
    GRIX_TRY_ASSIGN(Step step, codec.step(input, buffer, ended));
    input = input.subspan(step.consumed);
    if (step.produced > 0) GRIX_TRY_STATUS(out.write(ByteView(buffer.data(), step.produced)));
    if (step.done) return ok_status();
    if (step.consumed == 0 && step.produced == 0) return make_error(texts.damaged);
  }
}

// The failure kinds carry no text; the driver's caller turns them into the entry's texts. The
// codecs below return them through this helper so that `step` stays a Result<Step>.
class CodecBase : public StreamCodec {
 public:
  explicit CodecBase(const DecodeTexts& texts) : texts_(texts) {}

 protected:
  Error fail(StepFailure failure) const { return step_error(failure, texts_); }

 private:
  const DecodeTexts& texts_;
};

class ZlibCodec final : public CodecBase {
 public:
  explicit ZlibCodec(const DecodeTexts& texts) : CodecBase(texts) {}
  ~ZlibCodec() override {
    if (initialised_) inflateEnd(&stream_);
  }
  Status init() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return fail(StepFailure::kTooMuchMemory);
    initialised_ = true;
    return ok_status();
  }
  Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool) override {
    stream_.next_in = const_cast<Bytef*>(in.data());
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    const uInt in_before = stream_.avail_in;
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    Step step{in_before - stream_.avail_in, out.size() - stream_.avail_out, rc == Z_STREAM_END};
    if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return step;
    return fail(rc == Z_MEM_ERROR ? StepFailure::kTooMuchMemory : StepFailure::kDamaged);
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

class Bzip2Codec final : public CodecBase {
 public:
  explicit Bzip2Codec(const DecodeTexts& texts) : CodecBase(texts) {}
  ~Bzip2Codec() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }
  Status init() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return fail(StepFailure::kTooMuchMemory);
    initialised_ = true;
    return ok_status();
  }
  Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool) override {
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT32_MAX));
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(out.size());
    const unsigned in_before = stream_.avail_in;
    const int rc = BZ2_bzDecompress(&stream_);
    Step step{in_before - stream_.avail_in, out.size() - stream_.avail_out, rc == BZ_STREAM_END};
    if (rc == BZ_OK || rc == BZ_STREAM_END) return step;
    return fail(rc == BZ_MEM_ERROR ? StepFailure::kTooMuchMemory : StepFailure::kDamaged);
  }

 private:
  bz_stream stream_{};
  bool initialised_ = false;
};

// liblzma, for both raw LZMA (ZIP method 14) and .xz streams (method 95).
class LzmaCodec final : public CodecBase {
 public:
  explicit LzmaCodec(const DecodeTexts& texts) : CodecBase(texts) {}
  ~LzmaCodec() override { lzma_end(&stream_); }

  Status init_xz() {
    const lzma_ret rc = lzma_stream_decoder(&stream_, kMaxDecoderMemory, LZMA_CONCATENATED);
    if (rc != LZMA_OK) return fail(StepFailure::kTooMuchMemory);
    return ok_status();
  }
  // `options` must outlive this call only; liblzma copies what it needs.
  lzma_ret init_raw(lzma_options_lzma* options) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_decoder(&stream_, filters);
  }

  Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool input_ended) override {
    stream_.next_in = in.data();
    stream_.avail_in = in.size();
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    const lzma_ret rc = lzma_code(&stream_, input_ended ? LZMA_FINISH : LZMA_RUN);
    Step step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, rc == LZMA_STREAM_END};
    if (rc == LZMA_OK || rc == LZMA_STREAM_END || rc == LZMA_BUF_ERROR) return step;
    if (rc == LZMA_MEM_ERROR || rc == LZMA_MEMLIMIT_ERROR) return fail(StepFailure::kTooMuchMemory);
    return fail(StepFailure::kDamaged);
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdCodec final : public CodecBase {
 public:
  explicit ZstdCodec(const DecodeTexts& texts) : CodecBase(texts) {}
  ~ZstdCodec() override { ZSTD_freeDCtx(context_); }
  Status init() {
    context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return fail(StepFailure::kTooMuchMemory);
    // The window is the decoder's memory: allow the same bound as for LZMA and XZ.
    static_assert(kMaxDecoderMemory == std::uint64_t{1} << 28);
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, 28))) {
      return fail(StepFailure::kTooMuchMemory);
    }
    return ok_status();
  }
  // Several frames may follow each other; the data ends cleanly only between two frames.
  Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool input_ended) override {
    if (in.empty() && input_ended && frame_complete_) return Step{0, 0, true};
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(rc)) {
      return fail(ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge ||
                          ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation
                      ? StepFailure::kTooMuchMemory
                      : StepFailure::kDamaged);
    }
    if (input.pos > 0 || output.pos > 0) frame_complete_ = rc == 0;
    const bool done = frame_complete_ && input_ended && input.pos == in.size();
    return Step{input.pos, output.pos, done};
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
  bool frame_complete_ = false;
};

class StoredCodec final : public StreamCodec {
 public:
  Result<Step> step(ByteView in, std::span<std::uint8_t> out, bool input_ended) override {
    const std::size_t n = std::min(in.size(), out.size());
    if (n > 0) std::memcpy(out.data(), in.data(), n);
    return Step{n, n, input_ended && n == in.size()};
  }
};

// Reads the first bytes of an entry's data (the LZMA properties header) and then hands the rest
// of the piece it stopped in to the decoder.
class HeaderReader {
 public:
  explicit HeaderReader(ByteSource& in) : in_(in) {}
  // Exactly `count` bytes, or false when the data ends first.
  Result<bool> read(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      if (rest_.empty()) {
        GRIX_TRY_ASSIGN(rest_, in_.next());
        if (rest_.empty()) return false;
      }
      const std::size_t n = std::min(count, rest_.size());
      std::memcpy(out, rest_.data(), n);
      rest_ = rest_.subspan(n);
      out += n;
      count -= n;
    }
    return true;
  }
  ByteView rest() const { return rest_; }

 private:
  ByteSource& in_;
  ByteView rest_;
};

// ZIP's LZMA data: version of the encoder (2 bytes), size of the properties (2 bytes, 5 for
// LZMA1), the properties (lc/lp/pb byte, dictionary size), then the raw LZMA stream. Flag bit 1
// says that the stream ends with an end marker; either way the declared size bounds the output.
Status decode_lzma(const EntryCoding& coding, ByteSource& in, ByteSink& out, const DecodeTexts& texts,
                   std::string_view label) {
  HeaderReader header(in);
  std::uint8_t prefix[4];
  GRIX_TRY_ASSIGN(bool have_prefix, header.read(prefix, sizeof prefix));
  if (!have_prefix) return make_error(texts.damaged);
  const std::uint16_t props_size = zip::load16(prefix + 2);
  if (props_size != 5) {
    return make_error(zip::unsupported_feature("LZMA properties of entry " + std::string(label)));
  }
  std::uint8_t props[5];
  GRIX_TRY_ASSIGN(bool have_props, header.read(props, sizeof props));
  if (!have_props) return make_error(texts.damaged);
  if (props[0] >= 9 * 5 * 5) return make_error(texts.damaged);

  lzma_options_lzma options{};
  options.lc = props[0] % 9;
  options.lp = (props[0] / 9) % 5;
  options.pb = props[0] / 45;
  // The dictionary never needs to be larger than the data it decodes.
  std::uint64_t dict = zip::load32(props + 1);
  dict = std::max<std::uint64_t>(std::min(dict, coding.uncompressed_size), LZMA_DICT_SIZE_MIN);
  if (dict > kMaxDecoderMemory) return make_error(texts.too_much_memory);
  options.dict_size = static_cast<std::uint32_t>(dict);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, coding.uncompressed_size);

  LzmaCodec codec(texts);
  const lzma_ret rc = codec.init_raw(&options);
  if (rc == LZMA_MEM_ERROR) return make_error(texts.too_much_memory);
  if (rc != LZMA_OK) {
    return make_error(zip::unsupported_feature("LZMA properties of entry " + std::string(label)));
  }
  return drive(codec, header.rest(), in, out, texts);
}

}  // namespace

bool is_supported_method(std::uint16_t method) {
  switch (method) {
    case zip::kMethodStored:
    case zip::kMethodDeflate:
    case zip::kMethodDeflate64:
    case zip::kMethodBzip2:
    case zip::kMethodLzma:
    case zip::kMethodZstd:
    case zip::kMethodXz:
      return true;
    default:
      return false;
  }
}

std::string method_name(std::uint16_t method) {
  switch (method) {
    case zip::kMethodStored: return "Stored";
    case zip::kMethodDeflate: return "Deflate";
    case zip::kMethodDeflate64: return "Deflate64";
    case zip::kMethodBzip2: return "bzip2";
    case zip::kMethodLzma: return "LZMA";
    case zip::kMethodZstd: return "Zstandard";
    case zip::kMethodXz: return "XZ";
    default: return "method " + std::to_string(method);
  }
}

Status decode_entry_data(const EntryCoding& coding, ByteSource& in, ByteSink& out,
                         std::string_view entry_label) {
  const DecodeTexts texts{
      zip::invalid_archive("damaged " + method_name(coding.method) + " data in entry " +
                           std::string(entry_label)),
      zip::unsupported_feature("entry " + std::string(entry_label) + " needs more than " +
                               std::to_string(kMaxDecoderMemory >> 20) + " MiB to decompress")};
  switch (coding.method) {
    case zip::kMethodStored: {
      StoredCodec codec;
      return drive(codec, {}, in, out, texts);
    }
    case zip::kMethodDeflate: {
      ZlibCodec codec(texts);
      GRIX_TRY_STATUS(codec.init());
      return drive(codec, {}, in, out, texts);
    }
    case zip::kMethodDeflate64:
      return inflate_stream(in, out, DeflateVariant::kDeflate64, texts.damaged);
    case zip::kMethodBzip2: {
      Bzip2Codec codec(texts);
      GRIX_TRY_STATUS(codec.init());
      return drive(codec, {}, in, out, texts);
    }
    case zip::kMethodLzma:
      return decode_lzma(coding, in, out, texts, entry_label);
    case zip::kMethodZstd: {
      ZstdCodec codec(texts);
      GRIX_TRY_STATUS(codec.init());
      return drive(codec, {}, in, out, texts);
    }
    case zip::kMethodXz: {
      LzmaCodec codec(texts);
      GRIX_TRY_STATUS(codec.init_xz());
      return drive(codec, {}, in, out, texts);
    }
    default:
      return make_error(zip::unsupported_feature("compression method " + std::to_string(coding.method) +
                                                 " of entry " + std::string(entry_label)));
  }
}

}  // namespace grix::archive
