/*
 * Records the capture requests made to the desktop double, and assembles an application Env from a
 * test's clock, folders and report list.
 */
#include "support/app_fixtures.h"

#include "platform/capture_protection.h"

namespace grix::testing {

std::optional<Status> FakeDesktop::set_main_window_capture_protection(bool enabled) {
  if (!has_window) return std::nullopt;
  capture_calls.push_back(enabled);
  return platform::set_capture_protection(nullptr, enabled);
}

TestEnv::TestEnv(const std::filesystem::path& root)
    : home(root), data_home(root / "data-home"), config_home(root / "config-home") {}

app::Env TestEnv::env() const {
  app::Env env;
  env.clock = clock;
  env.kdf_params = crypto::KdfParams{1, 8 * 1024};
  env.user_dirs = platform::UserDirs{data_home, config_home};
  env.home = home;
  // The callback shares ownership of the list, so it stays usable after the TestEnv is gone.
  auto sink = reports;
  env.report = [sink](std::string_view line) { sink->emplace_back(line); };
  return env;
}

}  // namespace grix::testing
