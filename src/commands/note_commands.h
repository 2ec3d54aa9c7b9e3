// Binds the notes, note folder, tag, search index, revision and template commands.
#pragma once

#include "app/command_context.h"

namespace grix::commands {

void register_note_commands(app::CommandDispatcher& dispatcher);

}  // namespace grix::commands
