// Backup and restore of the whole vault through the desktop's save and open dialogs.
import { openDialog, saveDialog } from '../state/bridge';
import { errorText } from '../state/errorText';
import { flushEditor } from '../state/notes';
import { flushIndexSave } from '../state/notes';
import { exportVault, importVault } from '../state/session';
import { BACKUP_FILE_NAME, BACKUP_OPEN_FILTERS, BACKUP_SAVE_FILTERS } from './settingsLogic';

export type ArchiveOutcome = { kind: 'cancelled' } | { kind: 'success'; text: string } | { kind: 'error'; text: string };

/**
 * Writes a backup where the user chooses. The open note and the search index are saved first, so
 * the archive holds what the user sees (both never reject; their failures are logged by them).
 */
export async function exportBackup(): Promise<ArchiveOutcome> {
  try {
    const destPath = await saveDialog({ defaultPath: BACKUP_FILE_NAME, filters: BACKUP_SAVE_FILTERS });
    if (destPath === null) return { kind: 'cancelled' };
    await flushEditor();
    await flushIndexSave();
    await exportVault(destPath);
    return { kind: 'success', text: 'Vault exported successfully' };
  } catch (error) {
    return { kind: 'error', text: errorText(error, 'Export failed') };
  }
}

/** Replaces the vault with a chosen backup; the backend locks the vault when it succeeds. */
export async function importBackup(): Promise<ArchiveOutcome> {
  try {
    const chosen = await openDialog({ multiple: false, filters: BACKUP_OPEN_FILTERS });
    const zipPath = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
    if (zipPath === null) return { kind: 'cancelled' };
    await importVault(zipPath);
    return { kind: 'success', text: 'Vault imported successfully' };
  } catch (error) {
    return { kind: 'error', text: errorText(error, 'Import failed') };
  }
}
