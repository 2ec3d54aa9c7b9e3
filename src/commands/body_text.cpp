#include "commands/body_text.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/unicode_text.h"

namespace grix::commands {
namespace {

using json = nlohmann::json;

// Builds the extracted text while the parser reads the document. Each open array or object keeps the
// text gathered so far for it; a finished value hands its text to its parent. Values that cannot
// contribute (anything below a key other than "text" and "content") are still parsed, so that the
// whole body is checked for being JSON, but gather nothing.
class TextGatherer final : public nlohmann::json_sax<json> {
 public:
  // The extracted text once the parse succeeded.
  std::string take_result() { return std::move(result_); }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool string(string_t& value) override {
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.is_object && parent.live && parent.key == Key::kText) {
        parent.text = std::move(value);
        parent.has_text = true;
        return true;
      }
    }
    return scalar();
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }

  bool key(string_t& name) override {
    Frame& object = frames_.back();
    object.key = name == "text" ? Key::kText : name == "content" ? Key::kContent : Key::kOther;
    // A repeated key replaces the earlier value, as in a parsed document.
    if (object.key == Key::kText) object.has_text = false;
    if (object.key == Key::kContent) object.gathered.clear();
    return true;
  }

  bool end_object() override {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    std::string text;
    if (frame.live) {
      if (frame.has_text) {
        text.reserve(frame.text.size() + 1 + frame.gathered.size());
        text.append(frame.text).push_back(' ');
        text.append(frame.gathered);
      } else {
        text = std::move(frame.gathered);
      }
    }
    return finish(frame.live, std::move(text));
  }

  bool end_array() override {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return finish(frame.live, std::move(frame.gathered));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Key { kNone, kText, kContent, kOther };

  struct Frame {
    bool is_object = false;
    bool live = false;  // whether this value's text reaches the result
    Key key = Key::kNone;
    bool has_text = false;
    std::string text;      // objects: the "text" string
    std::string gathered;  // arrays: the elements' texts; objects: the text of "content"
  };

  // Whether a value starting now contributes its text.
  bool child_is_live() const {
    if (frames_.empty()) return true;
    const Frame& parent = frames_.back();
    if (!parent.live) return false;
    return !parent.is_object || parent.key == Key::kContent;
  }

  bool open(bool is_object) {
    if (frames_.size() >= kMaxBodyJsonDepth) return false;
    Frame frame;
    frame.is_object = is_object;
    frame.live = child_is_live();
    frames_.push_back(std::move(frame));
    return true;
  }

  // A scalar gives no text; under "text" or "content" it still replaces an earlier value.
  bool scalar() { return finish(child_is_live(), std::string()); }

  bool finish(bool live, std::string text) {
    if (frames_.empty()) {
      result_ = std::move(text);
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.is_object) {
      if (parent.key == Key::kText) parent.has_text = false;  // "text" that is not a string
      if (parent.key == Key::kContent && parent.live) parent.gathered = std::move(text);
    } else if (live) {
      parent.gathered.append(text);
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::string result_;
};

// The gathered text of `body`, or none when it is not one JSON value.
std::optional<std::string> gather_text(std::string_view body) {
  // A byte-order mark is not JSON white space (the parser would skip it silently).
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  TextGatherer gatherer;
  bool parsed = false;
  try {
    parsed = json::sax_parse(body.begin(), body.end(), &gatherer, json::input_format_t::json, true);
  } catch (const json::exception&) {
    parsed = false;
  }
  if (!parsed) return std::nullopt;
  return gatherer.take_result();
}

void append_text(const json& value, std::string& out) {
  if (value.is_object()) {
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      out.append(text->get_ref<const std::string&>()).push_back(' ');
    }
    if (auto content = value.find("content"); content != value.end()) append_text(*content, out);
  } else if (value.is_array()) {
    for (const json& element : value) append_text(element, out);
  }
}

}  // namespace

std::string extract_text(const json& value) {
  std::string out;
  append_text(value, out);
  return out;
}

std::string body_text_of(std::string_view body) {
  std::optional<std::string> gathered = gather_text(body);
  if (!gathered) return std::string(body);
  return std::string(unicode::trim_white_space(*gathered));
}

}  // namespace grix::commands
