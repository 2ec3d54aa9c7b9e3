// Records the backend keeps exactly as they were given: tags repeated within one note or file, empty
// tags, equal titles, equal folder, file and template names. Every list, cloud and menu of the page
// must show each of them.
import type { Attachment } from '../records';
import type { Folder, NoteSummary, TemplateSummary } from '../records';

const NOW = Math.floor(Date.now() / 1000);

const note = (id: string, title: string, tags: string[], folder_id: string | null = null): NoteSummary => ({
  id,
  title,
  folder_id,
  created_at: NOW - 60,
  updated_at: NOW - 60,
  tags,
  pinned: false,
});

export const ALIKE_NOTES: NoteSummary[] = [
  note('note-1', 'Same title', ['b', 'a', 'b']),
  note('note-2', 'Same title', ['', 'x', '']),
  note('note-3', 'Five of one', ['dup', 'dup', 'dup', 'dup', 'dup'], 'folder-1'),
];

/** What `list_all_tags` answers for them: each tag once, in byte order. */
export const ALIKE_NOTE_TAGS = ['', 'a', 'b', 'dup', 'x'];

const folder = (id: string, name: string, parent_id: string | null, sort_order: number): Folder => ({ id, name, parent_id, sort_order });

/** Two top-level folders named alike with a child of that name, and two named "Archive". */
export const ALIKE_FOLDERS: Folder[] = [
  folder('folder-1', 'Same', null, 1),
  folder('folder-2', 'Same', null, 2),
  folder('folder-3', 'Same', 'folder-1', 1),
  folder('folder-4', 'Archive', null, 3),
  folder('folder-5', 'Archive', null, 4),
];

export const ALIKE_TEMPLATES: TemplateSummary[] = [
  { id: 'template-1', name: 'Same name', description: 'Same description', sort_order: 1, created_at: NOW, updated_at: NOW },
  { id: 'template-2', name: 'Same name', description: 'Same description', sort_order: 2, created_at: NOW, updated_at: NOW },
];

const file = (id: string, tags: string[], folder_id: string | null = null): Attachment => ({
  id,
  name: 'same.txt',
  mime_type: 'text/plain',
  size_plaintext: 12,
  created_at: NOW,
  folder_id,
  tags,
});

export const ALIKE_FILES: Attachment[] = [
  file('file-1', ['b', 'a', 'b']),
  file('file-2', ['', '']),
  file('file-3', ['dup', 'dup', 'dup', 'dup', 'dup'], 'file-folder-1'),
];

/** What `list_all_file_tags` answers for them. */
export const ALIKE_FILE_TAGS = ['', 'a', 'b', 'dup'];

export const ALIKE_FILE_FOLDERS: Folder[] = [
  folder('file-folder-1', 'Same', null, 1),
  folder('file-folder-2', 'Same', null, 2),
  folder('file-folder-3', 'Same', 'file-folder-1', 1),
];
