// The files page's rules that are not drawing: badges, kind tab counts, tag text, selection, the
// import dialog's bookkeeping and the delete dialog's texts.

import { fileCategory, type FileCategory } from '../state/fileCategory';
import type { Attachment } from '../state/records';
import type { FileFilter, FileSortKey } from '../state/files';
import type { IconName } from '../shared/icons';

export interface KindTab {
  key: FileFilter;
  label: string;
  icon: IconName;
}

export const KIND_TABS: readonly KindTab[] = [
  { key: 'all', label: 'All', icon: 'files' },
  { key: 'image', label: 'Images', icon: 'image' },
  { key: 'video', label: 'Videos', icon: 'video' },
  { key: 'audio', label: 'Audio', icon: 'audio' },
  { key: 'document', label: 'Docs', icon: 'doc' },
  { key: 'other', label: 'Other', icon: 'dots' },
];

export const SORT_BUTTONS: ReadonlyArray<{ key: FileSortKey; label: string }> = [
  { key: 'date', label: 'Date' },
  { key: 'name', label: 'Name' },
  { key: 'size', label: 'Size' },
];

export const CATEGORY_ICON: Record<FileCategory, IconName> = {
  image: 'image',
  video: 'video',
  audio: 'audio',
  document: 'doc',
  other: 'dots',
};

/** How long a failure stays on screen before it goes by itself. */
export const ERROR_BANNER_MS = 3000;

const CATEGORY_BADGE: Record<FileCategory, string> = {
  image: 'IMG',
  video: 'VID',
  audio: 'AUD',
  document: 'DOC',
  other: 'FILE',
};

/**
 * The short label on a card: the extension upper-cased and cut to four letters when the name's last
 * dot is neither its first nor its last character, else the kind's label ("IMG", "FILE"...).
 */
export function fileBadge(name: string, mimeType: string): string {
  const dot = name.lastIndexOf('.');
  if (dot > 0 && dot < name.length - 1) return name.slice(dot + 1).toUpperCase().slice(0, 4);
  return CATEGORY_BADGE[fileCategory(mimeType)];
}

/** The number of files per kind tab, over every attachment whatever the other filters. */
export function kindTabCounts(attachments: readonly Attachment[]): Record<FileFilter, number> {
  const counts: Record<FileFilter, number> = { all: attachments.length, image: 0, video: 0, audio: 0, document: 0, other: 0 };
  for (const file of attachments) counts[fileCategory(file.mime_type)] += 1;
  return counts;
}

/** The tag field's text as a list: split at commas, pieces trimmed, blank ones dropped; order and repeats kept. */
export function parseTagText(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** A card's tags: at most three, and how many more there are. */
export function visibleTags(tags: readonly string[] | null | undefined, limit = 3): { shown: string[]; more: number } {
  const list = Array.isArray(tags) ? tags : [];
  return { shown: list.slice(0, limit), more: Math.max(list.length - limit, 0) };
}

/** `created_at` (Unix seconds) as the local date without time. */
export function fileDate(createdAt: number): string {
  return new Date(createdAt * 1000).toLocaleDateString();
}

/** Whether an attachment's thumbnail is a picture (the stored MIME type, compared as stored). */
export function isImageAttachment(file: Pick<Attachment, 'mime_type'>): boolean {
  return file.mime_type.startsWith('image/');
}

/** The outline icon a card shows when it has no picture. */
export function placeholderKind(mimeType: string): 'play' | 'note' | 'sheet' {
  if (mimeType.startsWith('video/')) return 'play';
  if (mimeType.startsWith('audio/')) return 'note';
  return 'sheet';
}

// ---- selection --------------------------------------------------------------------------------

export function toggleSelected(selection: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selection);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

/** Whether every shown file is selected (and at least one is shown): "Select all" then reads "Deselect all". */
export function allShownSelected(selection: ReadonlySet<string>, shown: readonly Attachment[]): boolean {
  return shown.length > 0 && shown.every((file) => selection.has(file.id));
}

// ---- import dialog ----------------------------------------------------------------------------

export type ImportStatus = 'pending' | 'uploading' | 'done' | 'error';

export interface ImportEntry {
  path: string;
  name: string;
  status: ImportStatus;
}

// A UTF-16 half of a pair standing alone: such a text has no UTF-8 form.
const LONE_SURROGATE = /\p{Cs}/u;

/**
 * The name the vault gives a file imported from `path`, by the backend's own rule, so that the entry
 * shows the name the stored file gets: the last part between "/" that is neither empty nor ".";
 * "unnamed" when there is none, when it is "..", or when it is not valid text. A backslash is part of
 * a name on Linux (a Windows ZIP unpacked keeps "docs\report.txt" as one file name).
 */
export function nameFromPath(path: string): string {
  const name = path
    .split('/')
    .filter((part) => part !== '' && part !== '.')
    .at(-1);
  return name === undefined || name === '..' || LONE_SURROGATE.test(name) ? 'unnamed' : name;
}

/**
 * Settles the entries of one run from the records the backend created. The backend answers in the
 * order of the paths and leaves out the files it skipped, so the records are walked alongside the
 * entries: an entry is done when the next unclaimed record carries its name, else it failed. Two
 * files of the same name are thus told apart by their place in the run, never counted twice off
 * one record. A record that no entry still to come could claim is passed over, so it cannot hold
 * up the entries after it. Gives the new entries and the counts.
 */
export function settleImport(
  entries: readonly ImportEntry[],
  records: readonly Pick<Attachment, 'name'>[],
): { entries: ImportEntry[]; imported: number; failed: number } {
  const unsettled = new Map<string, number>();
  for (const entry of entries) {
    if (entry.status === 'uploading') unsettled.set(entry.name, (unsettled.get(entry.name) ?? 0) + 1);
  }
  let next = 0;
  let imported = 0;
  let failed = 0;
  const settled = entries.map((entry): ImportEntry => {
    if (entry.status !== 'uploading') return entry;
    while (next < records.length && !unsettled.get(records[next]!.name)) next += 1;
    unsettled.set(entry.name, unsettled.get(entry.name)! - 1);
    if (next < records.length && records[next]!.name === entry.name) {
      next += 1;
      imported += 1;
      return { ...entry, status: 'done' };
    }
    failed += 1;
    return { ...entry, status: 'error' };
  });
  return { entries: settled, imported, failed };
}

const plural = (n: number) => (n === 1 ? '' : 's');

/** The line under the import list: progress, the result of the last run, or what is ready. */
export function importStatusLine(
  entries: readonly ImportEntry[],
  counts: { imported: number; failed: number },
): Array<{ text: string; tone: 'plain' | 'ok' | 'bad' }> {
  const uploading = entries.filter((entry) => entry.status === 'uploading').length;
  if (uploading > 0) return [{ text: `Importing ${uploading} file${plural(uploading)}...`, tone: 'plain' }];
  if (entries.length > 0 && entries.every((entry) => entry.status === 'done' || entry.status === 'error')) {
    const parts: Array<{ text: string; tone: 'ok' | 'bad' }> = [];
    if (counts.imported > 0) parts.push({ text: `${counts.imported} imported`, tone: 'ok' });
    if (counts.failed > 0) parts.push({ text: `${counts.failed} failed`, tone: 'bad' });
    return parts;
  }
  const pending = entries.filter((entry) => entry.status === 'pending').length;
  return [{ text: `${pending} file${plural(pending)} ready`, tone: 'plain' }];
}

/** The import button's text: "Importing..." during a run, else "Import" and the number pending. */
export function importButtonText(entries: readonly ImportEntry[], uploading: boolean): string {
  if (uploading) return 'Importing...';
  const pending = entries.filter((entry) => entry.status === 'pending').length;
  return pending > 0 ? `Import (${pending})` : 'Import';
}

// ---- delete dialog ----------------------------------------------------------------------------

export function deleteDialogTexts(
  fileName: string,
  count: number,
  itemType: string,
): { title: string; message: string; button: string } {
  if (count > 1) {
    return {
      title: `Delete ${count} ${itemType}s`,
      message: `This will permanently delete ${count} ${itemType}s. This action cannot be undone.`,
      button: `Delete ${count} ${itemType}s`,
    };
  }
  return {
    title: `Delete ${itemType}`,
    message: `This will permanently delete "${fileName}". This action cannot be undone.`,
    button: 'Delete',
  };
}
