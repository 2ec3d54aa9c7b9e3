/*
 * Keeps the main window's placement between runs as a small JSON file. Storing serializes a
 * placement and replaces the file; loading reads it back through the parser, which checks each
 * value before use. An empty path stands for an unknown configuration folder: loading then yields
 * nothing, while storing returns an error.
 */
#include "app/window_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/file_io.h"
#include "util/os_error.h"

namespace grix::app {
namespace {

using nlohmann::json;

constexpr std::string_view kAppDir = "com.grix.app";

std::optional<int> int_member(const json& object, const char* key, int low, int high) {
  auto it = object.find(key);
  // The type is tested before get, so a quoted or fractional value such as 1200.5 counts as
  // missing instead of being converted.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::filesystem::path window_state_path(const platform::UserDirs& dirs) {
  if (dirs.config_home.empty()) return {};
  return dirs.config_home / kAppDir / kWindowStateFileName;
}

std::string serialize_window_state(const WindowPlacement& placement) {
  nlohmann::ordered_json main{{"width", placement.width}, {"height", placement.height}};
  // A lone coordinate is not written, since the parser would drop it anyway.
  if (placement.x && placement.y) {
    main["x"] = *placement.x;
    main["y"] = *placement.y;
  }
  main["maximized"] = placement.maximized;
  nlohmann::ordered_json file;
  file[std::string(kMainWindowLabel)] = std::move(main);
  return file.dump(2) + "\n";
}

std::optional<WindowPlacement> parse_window_state(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next check.
  const json file = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!file.is_object()) return std::nullopt;
  auto main = file.find(std::string(kMainWindowLabel));
  if (main == file.end() || !main->is_object()) return std::nullopt;

  auto width = int_member(*main, "width", 1, kMaxRestoredExtent);
  auto height = int_member(*main, "height", 1, kMaxRestoredExtent);
  if (!width || !height) return std::nullopt;
  WindowPlacement placement;
  // A stored 640 x 900 passes the range check and comes back as 1200 x 900.
  placement.width = std::max(*width, kMainWindowWidth);
  placement.height = std::max(*height, kMainWindowHeight);

  auto x = int_member(*main, "x", -kMaxRestoredExtent, kMaxRestoredExtent);
  auto y = int_member(*main, "y", -kMaxRestoredExtent, kMaxRestoredExtent);
  if (x && y) {
    placement.x = x;
    placement.y = y;
  }
  auto maximized = main->find("maximized");
  placement.maximized = maximized != main->end() && maximized->is_boolean() && maximized->get<bool>();
  return placement;
}

std::optional<WindowPlacement> load_window_state(const std::filesystem::path& file) {
  if (file.empty()) return std::nullopt;
  auto content = read_file(file);
  if (!content.ok()) return std::nullopt;
  return parse_window_state(as_text(*content));
}

Status store_window_state(const std::filesystem::path& file, const WindowPlacement& placement) {
  if (file.empty()) return make_error("the configuration folder is unknown: neither XDG_CONFIG_HOME nor HOME is set");
  const std::filesystem::path dir = file.parent_path();
  std::error_code ec;
  // Only the parents are made here, with default permissions; the error is ignored because the
  // mkdir below fails too if they are missing.
  std::filesystem::create_directories(dir.parent_path(), ec);
  // EEXIST is accepted, so a folder that already exists keeps its own permissions.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_error();
  }
  return write_file_atomic(file, as_bytes(serialize_window_state(placement)));
}

}  // namespace grix::app
