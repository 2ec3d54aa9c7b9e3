import { invokeCommand } from './commands';

/**
 * Whether the vault is locked now: a lock from the tray, the session or the auto-lock reaches the
 * backend before its event reaches the page, so a command refused for that reason is no failure.
 */
export async function lockedUnderneath(): Promise<boolean> {
  try {
    return (await invokeCommand('is_unlocked')) === false;
  } catch {
    return false;
  }
}
