// The page's files as the hosts serve them. The embedded asset table (generated at build time)
// implements this; until it exists the hosts are given none and serve no page.
#pragma once

#include <string_view>

namespace grix::host {

struct Asset {
  std::string_view mime_type;
  std::string_view bytes;     // as stored
  bool brotli = false;        // `bytes` are Brotli-compressed
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file at `path` ("/index.html", "/assets/..."), or nullptr.
  virtual const Asset* find(std::string_view path) const = 0;
  // The Content-Security-Policy header value sent with every response.
  virtual std::string_view content_security_policy() const = 0;
};

// The page files compiled into this program, or nullptr while a build embeds none. Defined by the
// generated asset table; src/host/no_embedded_assets.cpp stands in until that exists.
const AssetSource* embedded_assets();

}  // namespace grix::host
