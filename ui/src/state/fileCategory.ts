/** The kind of a file for the kind tabs and the storage figures (the backend counts by the same rule). */
export type FileCategory = 'image' | 'video' | 'audio' | 'document' | 'other';

const DOCUMENT_TYPES = new Set(['application/pdf', 'application/json', 'text/plain', 'text/markdown']);

/** The category of a MIME type; letter case does not matter, an empty type is "other". */
export function fileCategory(mimeType: string): FileCategory {
  const mime = mimeType.toLowerCase();
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  if (DOCUMENT_TYPES.has(mime) || mime.startsWith('application/ms') || mime.startsWith('application/vnd')) {
    return 'document';
  }
  return 'other';
}
