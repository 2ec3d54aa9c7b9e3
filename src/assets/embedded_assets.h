// The page's files, compiled into the executable as one Brotli stream each and served from memory:
// nothing of the user interface is read from disk or a network. The table is generated from the
// page bundler's output folder when the backend is built (tools/embed_assets.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/bytes.h"
#include "util/result.h"

namespace grix::assets {

// One embedded file.
struct Asset {
  std::string_view path;        // absolute request path, e.g. "/assets/index-Dr7Dn5Va.js"
  std::string_view mime_type;   // without parameters, e.g. "text/javascript"
  std::string_view compressed;  // the Brotli stream (RFC 7932)
  std::size_t size = 0;         // length of the decompressed content

  ByteView brotli() const { return as_bytes(compressed); }
};

// The generated table: entries in perfect-hash slot order plus the index parameters
// (assets/perfect_hash.h).
struct AssetTable {
  std::span<const Asset> entries;
  std::uint64_t bucket_seed = 0;
  std::span<const std::uint32_t> displacements;

  // The entry whose path is exactly `path`, or nullptr. O(1).
  const Asset* find_exact(std::string_view path) const;
};

// The table built into this program (defined by the generated source).
const AssetTable& embedded_asset_table();

// Every embedded file, in no particular order.
inline std::span<const Asset> all_assets() { return embedded_asset_table().entries; }

// The page document, served for "/" and for every unknown path.
inline constexpr std::string_view kIndexPath = "/index.html";

// The file to serve for a request path, by the page's serving rule:
//   - anything from "?" or "#" on is ignored;
//   - "" and "/" give the page document;
//   - "/__ipc" and everything below it are the backend's routes and give nullptr, never a file;
//   - a path in the table gives that file;
//   - any other path gives the page document (the page is a single-page application, so a reload
//     on a deep path must still show it).
// Returns nullptr only for the IPC routes, or when the table has no page document at all.
const Asset* find_asset(std::string_view request_path);

// Whether `request_path` (query and fragment ignored) names the backend's IPC routes.
bool is_ipc_path(std::string_view request_path);

// The decompressed content of `asset`. Fails with "corrupt embedded asset {path}" when the stream
// does not decode to exactly `asset.size` bytes; the embedded table never does, a damaged binary
// might.
Result<Bytes> decompress_asset(const Asset& asset);

// The Content-Security-Policy header of every response to the page: the page's own origin only
// (grix://localhost in the window, the loopback origin under the test host), inline styles allowed
// (components set style attributes), pictures and media also from data: and blob: URLs, fonts also
// from data: URLs, connections only to the own origin (the IPC routes live there), no plug-ins,
// no framing by other pages, no form submission. The page document carries no inline script, so
// the policy needs neither script hashes nor nonces.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "media-src 'self' data: blob:; "
    "font-src 'self' data:; "
    "connect-src 'self'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "frame-ancestors 'none'; "
    "form-action 'none'";

// The X-Content-Type-Options header of every response: browsers take the served type as given.
inline constexpr std::string_view kContentTypeOptions = "nosniff";

}  // namespace grix::assets
