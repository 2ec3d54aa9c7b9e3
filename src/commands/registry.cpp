/*
 * Hands the one dispatcher to each command group in turn, so that each binds its own handlers by
 * name; nothing is kept here, and a group left out of this list would have no commands bound
 * through it.
 */
#include "commands/registry.h"

#include "commands/auth.h"
#include "commands/file_commands.h"
#include "commands/import_export.h"
#include "commands/note_commands.h"
#include "commands/password.h"
#include "commands/recovery.h"
#include "commands/settings.h"
#include "commands/vault_deletion.h"

namespace grix::commands {

void register_all_commands(app::CommandDispatcher& dispatcher) {
  register_auth_commands(dispatcher);
  register_recovery_commands(dispatcher);
  register_password_commands(dispatcher);
  register_settings_commands(dispatcher);
  register_note_commands(dispatcher);
  register_file_commands(dispatcher);
  register_vault_archive_commands(dispatcher);
  register_vault_deletion_commands(dispatcher);
}

}  // namespace grix::commands
