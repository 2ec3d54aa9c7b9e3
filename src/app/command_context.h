// The context of a command body (ipc/dispatcher.h declares it and passes it on): the shared state
// and the application handle.
#pragma once

#include "app/app_state.h"
#include "app/desktop.h"
#include "ipc/dispatcher.h"

namespace grix::ipc {

struct CommandContext {
  app::AppState& state;
  app::Desktop& desktop;
};

}  // namespace grix::ipc
