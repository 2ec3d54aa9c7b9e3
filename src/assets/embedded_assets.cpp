/*
 * Maps a request path to an embedded file and unpacks it. find_asset sets IPC paths aside, drops
 * query and fragment, and probes the table through find_exact, with the page document as fallback.
 * Lookups return pointers into the table; decompress_asset decodes an entry into a new buffer.
 */
#include "assets/embedded_assets.h"

#include <brotli/decode.h>

#include <string>

#include "assets/perfect_hash.h"

namespace grix::assets {
namespace {

std::string_view strip_query_and_fragment(std::string_view path) {
  const auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

}  // namespace

const Asset* AssetTable::find_exact(std::string_view path) const {
  if (entries.empty() || displacements.empty()) return nullptr;
  const Asset& candidate =
      entries[perfect_hash_slot(path, bucket_seed, displacements, entries.size())];
  // Any string hashes to some slot, so an unknown path lands on another file's entry; only this
  // comparison rejects it.
  return candidate.path == path ? &candidate : nullptr;
}

bool is_ipc_path(std::string_view request_path) {
  const std::string_view path = strip_query_and_fragment(request_path);
  constexpr std::string_view kIpc = "/__ipc";
  // "/__ipc/x" and "/__ipc?x" match, but "/__ipcx" does not.
  return path.starts_with(kIpc) && (path.size() == kIpc.size() || path[kIpc.size()] == '/');
}

const Asset* find_asset(std::string_view request_path) {
  if (is_ipc_path(request_path)) return nullptr;
  const std::string_view path = strip_query_and_fragment(request_path);
  const AssetTable& table = embedded_asset_table();
  if (path.empty() || path == "/") return table.find_exact(kIndexPath);
  if (const Asset* exact = table.find_exact(path)) return exact;
  return table.find_exact(kIndexPath);
}

Result<Bytes> decompress_asset(const Asset& asset) {
  // One spare byte: a stream that decodes to more than `size` bytes then fails as too long
  // instead of being cut to size.
  Bytes out(asset.size + 1);
  std::size_t decoded = out.size();
  const ByteView input = asset.brotli();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(input.size(), input.data(), &decoded, out.data());
  // A stream one byte too long still fits the buffer and decodes successfully; the length check
  // catches it, and a short one too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return make_error("corrupt embedded asset " + std::string(asset.path));
  }
  out.resize(decoded);
  return out;
}

}  // namespace grix::assets
