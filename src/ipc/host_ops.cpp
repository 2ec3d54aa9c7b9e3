/*
 * Turns the JSON of a dialog request into checked options, and the chosen paths back into JSON.
 * Small readers each take one key, treat null like an absent key and refuse a wrong type under one
 * shared error prefix; parse_dialog_options runs them in turn. The glob builder stands apart from
 * both and works on one filter extension at a time. No state is kept between calls.
 */
#include "ipc/host_ops.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "util/utf8.h"

namespace grix::ipc {
namespace {

using nlohmann::json;

Error invalid(std::string_view what) { return make_error("invalid dialog options: " + std::string(what)); }

// The value of `key`, or nullptr when it is absent or null.
const json* optional_member(const json& object, const char* key) {
  // The returned pointer leads into `object`, so it must not outlive it.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty text "" counts as given and yields a filled optional; only absent or null yields an
// empty one.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const json* value = optional_member(object, key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return invalid(std::string(key) + " must be a text");
  return std::optional<std::string>(value->get<std::string>());
}

// Nothing is converted: 1 or "true" is an error, not a set flag.
Result<bool> optional_flag(const json& object, const char* key) {
  const json* value = optional_member(object, key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) return invalid(std::string(key) + " must be a boolean");
  return value->get<bool>();
}

// One bad entry fails the whole list. Inside an entry both keys are required, so null fails there,
// but an empty extensions list is accepted.
Result<std::vector<DialogFilter>> read_filters(const json& object) {
  std::vector<DialogFilter> filters;
  const json* list = optional_member(object, "filters");
  if (list == nullptr) return filters;
  if (!list->is_array()) return invalid("filters must be a list");
  for (const json& entry : *list) {
    if (!entry.is_object()) return invalid("each filter must be an object");
    DialogFilter filter;
    const json* name = optional_member(entry, "name");
    if (name == nullptr || !name->is_string()) return invalid("each filter needs a name text");
    filter.name = name->get<std::string>();
    const json* extensions = optional_member(entry, "extensions");
    if (extensions == nullptr || !extensions->is_array()) return invalid("each filter needs a list of extensions");
    for (const json& extension : *extensions) {
      if (!extension.is_string()) return invalid("extensions must be texts");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

Result<DialogOptions> parse_dialog_options(std::string_view body) {
  DialogOptions options;
  // Handled before parsing because the parser would reject blank text as invalid JSON.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return options;
  // With exceptions off, a syntax error gives a discarded value, which has to be tested before the
  // value is used.
  const json object = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) return invalid("the body is not JSON");
  if (!object.is_object()) return invalid("the body must be a JSON object");

  GRIX_TRY_ASSIGN(options.default_path, optional_text(object, "defaultPath"));
  GRIX_TRY_ASSIGN(options.title, optional_text(object, "title"));
  GRIX_TRY_ASSIGN(options.multiple, optional_flag(object, "multiple"));
  GRIX_TRY_ASSIGN(options.directory, optional_flag(object, "directory"));
  GRIX_TRY_ASSIGN(options.filters, read_filters(object));
  return options;
}

// One leading dot is dropped, so ".tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]", while "." leaves
// nothing and matches every file.
std::string extension_glob(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  // The unsigned type matters: the cctype functions are undefined for negative values, which bytes
  // above 0x7F could be as plain char.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // In brackets of its own a wildcard stands for itself: "c*" gives "*.[cC][*]".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

Result<std::string> dialog_answer_json(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return std::string("null");
  for (const std::string& path : paths) {
    // Checked before serializing because dump() throws on invalid UTF-8 by default. All paths are
    // checked, even when only the first would be answered.
    if (!is_valid_utf8(path)) return make_error("the chosen path is not valid UTF-8: " + to_valid_utf8(path));
  }
  // The flag decides the form, not the count: a single path is still sent as a list of one when
  // several were allowed.
  if (multiple) return json(paths).dump();
  return json(paths.front()).dump();
}

}  // namespace grix::ipc
