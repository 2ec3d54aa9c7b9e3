// Writing one note to a file the user picks, as Markdown or plain text. The page converts; the
// backend only writes the finished text where the save dialog pointed.
import { bodyTextOf } from '../../shared/bodyText';
import { parseNoteBody, type ExportDependencies, type ExportedNote } from '../../state/notes';
import { docToMarkdown, safeFileName } from './markdown';

export const EXPORT_FILTERS = [
  { name: 'Markdown', extensions: ['md'] },
  { name: 'Plain Text', extensions: ['txt'] },
];

/**
 * The file's text for `path`: plain text (the title, a blank line, the body's text) for a ".txt"
 * path in any case, Markdown for every other; a note without content exports as its title heading,
 * written as any heading is, so the title reads as text and never as markup.
 */
export function exportContents(note: ExportedNote, path: string): string {
  const document = parseNoteBody(note.body);
  if (path.toLowerCase().endsWith('.txt')) return `${note.title}\n\n${bodyTextOf(document)}`;
  const markdown = docToMarkdown(document);
  if (markdown.trim() !== '') return markdown;
  return docToMarkdown({ type: 'doc', content: [{ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: note.title }] }] });
}

/**
 * Exports note `noteId` to a file the user chooses. Nothing is written when the dialog is
 * cancelled; failures go to the console only.
 */
export async function exportNote(noteId: string, dependencies: ExportDependencies): Promise<void> {
  try {
    try {
      await dependencies.flushEditor();
    } catch (error) {
      // The stored version is still worth exporting; the flush reports its own failure.
      console.error('Failed to save the open note before export:', error);
    }
    const note = await dependencies.getNote(noteId);
    const path = await dependencies.saveDialog({
      defaultPath: `${safeFileName(note.title)}.md`,
      filters: EXPORT_FILTERS.map((filter) => ({ ...filter, extensions: [...filter.extensions] })),
    });
    if (path === null || path === undefined) return;
    await dependencies.writeExportFile(path, exportContents(note, path));
  } catch (error) {
    console.error('Failed to export note:', error);
  }
}
