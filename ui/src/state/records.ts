// The records the backend sends and receives, with the backend's own field names (snake case) and
// key order. `RECORD_KEYS` lists each record's keys at run time; records.test.ts holds them against
// the backend's serializers, and the type checks below hold them against the interfaces.

export interface NoteSummary {
  id: string;
  title: string;
  folder_id: string | null;
  created_at: number;
  updated_at: number;
  tags: string[];
  pinned: boolean;
}

export interface Note {
  id: string;
  title: string;
  body: string;
  folder_id: string | null;
  created_at: number;
  updated_at: number;
  tags: string[];
  pinned: boolean;
}

/** A folder of the note folder tree or of the file folder tree (both send this shape). */
export interface Folder {
  id: string;
  parent_id: string | null;
  name: string;
  sort_order: number;
}

export interface SearchEntry {
  id: string;
  title: string;
  body_text: string;
  tags: string[];
}

/** One attachment (a file kept in the vault). The blob behind it never leaves the backend. */
export interface Attachment {
  id: string;
  name: string;
  /** The empty string when the file has no MIME type. */
  mime_type: string;
  size_plaintext: number;
  /** Unix seconds. */
  created_at: number;
  folder_id: string | null;
  tags: string[];
}

export interface CategoryStats {
  bytes: number;
  count: number;
}

/** The vault's storage figures. Categories count plaintext sizes; the *_bytes fields count files on disk. */
export interface StorageStats {
  total_bytes: number;
  notes_bytes: number;
  attachments_bytes: number;
  db_bytes: number;
  notes_count: number;
  attachments_count: number;
  images: CategoryStats;
  videos: CategoryStats;
  audio: CategoryStats;
  documents: CategoryStats;
  other_files: CategoryStats;
}

export interface RevisionInfo {
  id: number;
  note_id: string;
  created_at: number;
  size: number;
}

export interface TemplateSummary {
  id: string;
  name: string;
  description: string;
  sort_order: number;
  created_at: number;
  updated_at: number;
}

export interface NoteTemplate {
  id: string;
  name: string;
  description: string;
  body: string;
  sort_order: number;
  created_at: number;
  updated_at: number;
}

export interface RateLimitStatus {
  fail_count: number;
  locked: boolean;
  /** Whole seconds left of the wait; 9223372036854775807 (read as 2^63) while hard-locked. */
  remaining_seconds: number;
}

export type NoteSortKey = 'updated' | 'created' | 'title';
export type SortDirection = 'desc' | 'asc';
export type EditorToolbarMode = 'contextual' | 'persistent';

export interface AppSettings {
  auto_lock_minutes: number;
  screen_capture_protection: boolean;
  auto_start: boolean;
  quick_capture_enabled: boolean;
  tray_enabled: boolean;
  note_sort_by: NoteSortKey;
  note_sort_dir: SortDirection;
  last_backup_at: number | null;
  notes_panel_width: number;
  files_panel_width: number;
  sidebar_collapsed: boolean;
  editor_toolbar_mode: EditorToolbarMode;
  outline_visible: boolean;
}

/** Every record the backend names in its command table, by that name. */
export interface RecordTypes {
  NoteSummary: NoteSummary;
  Note: Note;
  Folder: Folder;
  SearchEntry: SearchEntry;
  Attachment: Attachment;
  StorageStats: StorageStats;
  CategoryStats: CategoryStats;
  RevisionInfo: RevisionInfo;
  TemplateSummary: TemplateSummary;
  NoteTemplate: NoteTemplate;
  RateLimitStatus: RateLimitStatus;
  AppSettings: AppSettings;
}
export type RecordName = keyof RecordTypes;

// A key list that names every key of T exactly once fails to compile otherwise.
type ExactKeys<T, K extends readonly (keyof T)[]> = [keyof T] extends [K[number]] ? K : never;
function keys<T>() {
  return <const K extends readonly (keyof T)[]>(list: ExactKeys<T, K>): K => list;
}

/** The keys of each record in the order the backend writes them. */
export const RECORD_KEYS = {
  NoteSummary: keys<NoteSummary>()(['id', 'title', 'folder_id', 'created_at', 'updated_at', 'tags', 'pinned']),
  Note: keys<Note>()(['id', 'title', 'body', 'folder_id', 'created_at', 'updated_at', 'tags', 'pinned']),
  Folder: keys<Folder>()(['id', 'parent_id', 'name', 'sort_order']),
  SearchEntry: keys<SearchEntry>()(['id', 'title', 'body_text', 'tags']),
  Attachment: keys<Attachment>()(['id', 'name', 'mime_type', 'size_plaintext', 'created_at', 'folder_id', 'tags']),
  StorageStats: keys<StorageStats>()([
    'total_bytes',
    'notes_bytes',
    'attachments_bytes',
    'db_bytes',
    'notes_count',
    'attachments_count',
    'images',
    'videos',
    'audio',
    'documents',
    'other_files',
  ]),
  CategoryStats: keys<CategoryStats>()(['bytes', 'count']),
  RevisionInfo: keys<RevisionInfo>()(['id', 'note_id', 'created_at', 'size']),
  TemplateSummary: keys<TemplateSummary>()(['id', 'name', 'description', 'sort_order', 'created_at', 'updated_at']),
  NoteTemplate: keys<NoteTemplate>()(['id', 'name', 'description', 'body', 'sort_order', 'created_at', 'updated_at']),
  RateLimitStatus: keys<RateLimitStatus>()(['fail_count', 'locked', 'remaining_seconds']),
  AppSettings: keys<AppSettings>()([
    'auto_lock_minutes',
    'screen_capture_protection',
    'auto_start',
    'quick_capture_enabled',
    'tray_enabled',
    'note_sort_by',
    'note_sort_dir',
    'last_backup_at',
    'notes_panel_width',
    'files_panel_width',
    'sidebar_collapsed',
    'editor_toolbar_mode',
    'outline_visible',
  ]),
} satisfies { [N in RecordName]: readonly (keyof RecordTypes[N])[] };
