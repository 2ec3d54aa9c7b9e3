// The one-pass reader of note bodies against the rule applied to a fully parsed document: both must
// give the same body text for any input.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "notes/body_text.h"
#include "util/unicode_text.h"

namespace {

std::size_t depth_of(const nlohmann::json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
  return deepest + 1;
}

std::string expected_body_text(std::string_view body) {
  if (!grix::unicode::is_valid_utf8_scalar(body)) return "";
  // The reference parser skips a byte-order mark and stops at a NUL byte as if the text ended there;
  // neither is JSON.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos) return std::string(body);
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || depth_of(parsed) > grix::notes::kMaxBodyJsonDepth) return std::string(body);
  return std::string(grix::unicode::trim_white_space(grix::notes::extract_text(parsed)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (size > 4096) return 0;  // deep documents make the reference's recursion slow, not wrong
  if (grix::notes::body_text_of(body) != expected_body_text(body)) __builtin_trap();
  if (grix::unicode::is_valid_utf8(body) != grix::unicode::is_valid_utf8_scalar(body)) __builtin_trap();
  return 0;
}
