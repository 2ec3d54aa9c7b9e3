// Binds the notes, note folder, tag, search index, revision and template commands.
#pragma once

#include "ipc/dispatcher.h"

namespace grix::commands {

void register_note_commands(ipc::Dispatcher& dispatcher);

}  // namespace grix::commands
