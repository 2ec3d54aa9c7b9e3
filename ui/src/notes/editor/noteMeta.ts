// What the editor shows around the text: the note's location, the counts in the status bar, and
// the rule of the tag input.
import type { Folder } from '../../state/records';

export const BREADCRUMB_DEPTH_LIMIT = 20;
export const READING_WORDS_PER_MINUTE = 200;

/**
 * The folder names from the top down to `folderId`, following `parent_id` through `folders`; stops at
 * no id, an id not in the list, or after 20 steps (so a cycle or a very deep chain ends). No names
 * gives "All Notes".
 */
export function noteBreadcrumbs(folderId: string | null, folders: readonly Folder[]): string[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const names: string[] = [];
  let id = folderId;
  for (let step = 0; id !== null && step < BREADCRUMB_DEPTH_LIMIT; step += 1) {
    const folder = byId.get(id);
    if (!folder) break;
    names.unshift(folder.name);
    id = folder.parent_id;
  }
  return names.length === 0 ? ['All Notes'] : names;
}

export interface TextCounts {
  words: number;
  chars: number;
}

/** The number of white-space separated parts of `text` (0 for blank text). */
export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

/** "{n} word(s) · {c} chars" */
export function countsLabel(counts: TextCounts): string {
  return `${counts.words} ${counts.words === 1 ? 'word' : 'words'} · ${counts.chars} chars`;
}

/** Reading time in whole minutes, at least 1. */
export function readingMinutes(words: number): number {
  return Math.max(1, Math.round(words / READING_WORDS_PER_MINUTE));
}

/**
 * The tags after the input `typed`: split at every run of commas and white space, each new part
 * appended once (exact comparison). Null when the input holds nothing.
 */
export function addTags(current: readonly string[], typed: string): string[] | null {
  const trimmed = typed.trim();
  if (trimmed === '') return null;
  const next = [...current];
  for (const part of trimmed.split(/[\s,]+/)) {
    const tag = part.trim();
    if (tag !== '' && !next.includes(tag)) next.push(tag);
  }
  return next;
}
