// The records of the file library as the backend sends them; field names are the backend's own.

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

/** A folder of the file folder tree (the note folder tree sends the same shape). */
export interface Folder {
  id: string;
  parent_id: string | null;
  name: string;
  sort_order: number;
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
