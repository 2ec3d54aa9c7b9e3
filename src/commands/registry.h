// Every command group's registration in one place: a new group adds its line to
// register_all_commands.
#pragma once

#include "app/command_context.h"

namespace grix::commands {

void register_all_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
