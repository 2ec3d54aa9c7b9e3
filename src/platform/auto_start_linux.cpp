/*
 * Switches starting with the desktop session on and off by writing or removing one desktop entry,
 * and reads that entry back to tell whether it is in effect. Enabling resolves the running
 * executable, quotes its path for the Exec line and replaces the file atomically. No state is
 * cached: each query parses the file again, so changes made by other programs count.
 */
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/auto_start.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace grix::platform {
namespace {

namespace fs = std::filesystem;

// Strips carriage returns as well as blanks, so a file with CRLF line ends still matches the exact
// comparisons in is_enabled.
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

}  // namespace

AutoStart::AutoStart(fs::path config_home) : config_home_(std::move(config_home)) {}

fs::path AutoStart::entry_path() const { return config_home_ / "autostart" / kEntryName; }

// Works in two passes whose order matters, as the second must also escape the backslashes added by
// the first. For example, a$b% becomes "a\$b%" and then "a\\$b%%"; one backslash in the path ends
// up as four.
std::string quote_exec_argument(std::string_view argument) {
  const std::string text = to_valid_utf8(argument);
  // Quoting rules of the Exec key.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // A literal percent sign is written twice (single ones start field codes), then the escapes of
  // string values apply to the whole, so each backslash of the quoting is doubled again.
  std::string out;
  out.reserve(quoted.size() + 8);
  for (char c : quoted) {
    switch (c) {
      case '%': out += "%%"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostart_entry_text(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Grix\n"
         "Comment=Encrypted notes and files\n"
         "Exec=" + quote_exec_argument(executable.native()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<fs::path> current_executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink adds no terminating zero and cuts a long path silently. A result that fills the
    // buffer may be cut, so only a shorter one is accepted; otherwise the buffer doubles, from
    // 4096 to 8192 and so on.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return os_error();
    if (static_cast<std::size_t>(n) < buffer.size()) return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
}

Status AutoStart::set_enabled(bool enabled) const {
  // With an empty folder, entry_path would be relative and the entry would land under the working
  // directory.
  if (config_home_.empty()) {
    return make_error("cannot find the per-user configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  GRIX_TRY_ASSIGN(fs::path executable, current_executable_path());
  const fs::path entry = entry_path();
  if (!enabled) {
    // ENOTDIR means that a parent in the path is not a folder, so the entry cannot exist either.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return os_error();
    return ok_status();
  }
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return os_error(ec.value());
  const std::string text = autostart_entry_text(executable);
  return write_file_atomic(entry, as_bytes(text));
}

bool AutoStart::is_enabled() const {
  if (config_home_.empty()) return false;
  auto content = read_file(entry_path());
  if (!content.ok()) return false;
  std::string_view text = as_text(*content);
  bool in_main_group = false;
  bool found_group = false;
  bool switched_off = false;
  std::size_t p = 0;
  // When the last line has no newline, `end` is the text size and `p` becomes one more, which ends
  // the loop.
  while (p <= text.size()) {
    std::size_t end = text.find('\n', p);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim(text.substr(p, end - p));
    p = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches this off again, so a Hidden key in an action's group is
      // ignored.
      in_main_group = line == "[Desktop Entry]";
      found_group = found_group || in_main_group;
      continue;
    }
    if (!in_main_group) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    // Keys and values are compared exactly, including case. The flag is never cleared, so one such
    // line anywhere in the main group is enough.
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      switched_off = true;
    }
  }
  return found_group && !switched_off;
}

}  // namespace grix::platform
