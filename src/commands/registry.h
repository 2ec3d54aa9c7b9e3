// Every command group's registration in one place: a new group adds its line to
// register_all_commands.
#pragma once

#include "ipc/dispatcher.h"

namespace grix::commands {

void register_all_commands(ipc::Dispatcher& dispatcher);

}  // namespace grix::commands
