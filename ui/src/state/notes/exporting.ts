// What exporting a note needs of the vault and of the host: the stored note, the native save dialog,
// and the command that writes the finished text where that dialog pointed.
import { saveDialog, type SaveDialogOptions } from '../bridge';
import { invokeCommand } from '../commands';
import { flushEditor } from './editorFlush';

/** What the export needs of a stored note. */
export interface ExportedNote {
  title: string;
  body: string;
}

export interface ExportDependencies {
  /** Saves the open note's pending changes, so the file holds what the user sees. */
  flushEditor(): Promise<void>;
  getNote(id: string): Promise<ExportedNote>;
  /** The native save dialog: the chosen path, or null when cancelled. */
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  writeExportFile(path: string, contents: string): Promise<void>;
}

/** The backend's commands, the host's dialog and the open editor's flush. */
export function noteExportDependencies(): ExportDependencies {
  return {
    flushEditor,
    getNote: (id) => invokeCommand('get_note', { id }),
    saveDialog,
    writeExportFile: async (path, contents) => {
      await invokeCommand('write_export_file', { path, contents });
    },
  };
}
