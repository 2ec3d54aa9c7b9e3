// MIME types of the page's files, decided by file name when the asset table is built.
#pragma once

#include <string>
#include <string_view>

namespace grix::assets {

// The MIME type (without parameters) for a file name or path, by its extension, case-insensitive:
// "text/html", "text/javascript", "text/css", "font/woff2", "image/svg+xml", "application/pdf" ...
// Unknown or missing extensions give "application/octet-stream", which a browser never runs or
// renders as a page.
std::string_view mime_type_for_path(std::string_view path);

// The Content-Type header value for `mime_type`: textual types (text/*, JavaScript, JSON, SVG, XML)
// get "; charset=utf-8", since every text file the page bundler writes is UTF-8; others stay as
// they are.
std::string content_type_for(std::string_view mime_type);

}  // namespace grix::assets
