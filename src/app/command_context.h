// What a command body receives besides its arguments, and the dispatcher that hands it over.
#pragma once

#include "app/app_state.h"
#include "app/desktop.h"
#include "ipc/dispatcher.h"

namespace grix::app {

// The shared state and the application handle (the desktop host), both owned by the Backend.
struct CommandContext {
  AppState& state;
  Desktop& desktop;
};

// The command table's dispatcher, passing a CommandContext to every body.
using CommandDispatcher = ipc::Dispatcher<CommandContext>;

}  // namespace grix::app
