/*
 * Builds the error texts for Zip archives, with entry names made fit to display.
 */
#include "archive/zip_format.h"

#include "archive/entry_name.h"

namespace grix::archive::zip {

std::string quote_entry_name(std::string_view name) {
  constexpr std::size_t kMaxShown = 120;
  // Cutting by bytes bounds the work on long names; a character split by the cut is left to
  // lossy_utf8().
  std::string shown = lossy_utf8(name.substr(0, kMaxShown));
  for (char& c : shown) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte characters and stay.
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  if (name.size() > kMaxShown) shown += "...";
  return "\"" + shown + "\"";
}

std::string invalid_archive(std::string_view detail) {
  return "invalid Zip archive: " + std::string(detail);
}

std::string unsupported_feature(std::string_view detail) {
  return "unsupported Zip feature: " + std::string(detail);
}

}  // namespace grix::archive::zip
