/*
 * Picks a MIME type from a file name's extension through a fixed table, and separately builds the
 * header value by adding a charset to textual types. The returned types are views of string
 * literals, so they stay valid for the whole run.
 */
#include "assets/mime_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace grix::assets {
namespace {

// Keys must be lower case without the dot, as the lookup compares them with a lowered extension.
// The array size must equal the row count: a spare row would be two empty strings, which a name
// ending in a dot would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kByExtension = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Cutting the folders first keeps "/v1.2/readme" from yielding the extension "2/readme".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A leading dot alone marks a hidden file, so ".html" has no extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string extension = lower(name.substr(dot + 1));
  for (const auto& [ext, mime] : kByExtension) {
    if (ext == extension) return mime;
  }
  return "application/octet-stream";
}

std::string content_type_for(std::string_view mime_type) {
  const bool textual = mime_type.starts_with("text/") || mime_type == "application/json" ||
                       mime_type == "application/xml" || mime_type == "image/svg+xml";
  std::string value(mime_type);
  if (textual) value += "; charset=utf-8";
  return value;
}

}  // namespace grix::assets
