// A desktop with nothing to show: the benchmarks drive the backend without a window or tray.
#pragma once

#include <optional>

#include "app/desktop.h"
#include "util/result.h"

namespace grix::bench {

class NoDesktop final : public app::Desktop {
 public:
  std::optional<Status> set_main_window_capture_protection(bool) override { return std::nullopt; }
  bool has_tray_icon() override { return true; }
  Status create_tray_icon() override { return ok_status(); }
  void remove_tray_icon() override {}
};

}  // namespace grix::bench
