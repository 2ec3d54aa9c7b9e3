/** How the media viewer shows a file. */
export type ViewerKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'unsupported';

/** The viewer header's badge for each kind: its label and the icon's name. */
export const VIEWER_BADGES: Readonly<Record<ViewerKind, { label: string; icon: string }>> = {
  image: { label: 'IMAGE', icon: 'image' },
  video: { label: 'VIDEO', icon: 'video' },
  audio: { label: 'AUDIO', icon: 'audio' },
  pdf: { label: 'PDF', icon: 'doc' },
  text: { label: 'TEXT', icon: 'doc' },
  unsupported: { label: 'FILE', icon: 'doc' },
};

export const TEXT_MIME_TYPES: ReadonlySet<string> = new Set([
  'text/plain',
  'text/markdown',
  'text/csv',
  'text/xml',
  'text/html',
  'text/css',
  'text/javascript',
  'application/json',
  'application/xml',
  'application/javascript',
  'application/x-yaml',
  'application/yaml',
  'application/toml',
]);

export const TEXT_EXTENSIONS: ReadonlySet<string> = new Set([
  '.txt', '.md', '.markdown', '.json', '.csv', '.xml', '.yaml', '.yml', '.toml', '.log', '.ini', '.cfg',
  '.conf', '.env', '.ts', '.js', '.jsx', '.tsx', '.py', '.rs', '.go', '.java', '.c', '.cpp', '.h', '.sql',
  '.sh', '.bat', '.ps1', '.html', '.css', '.svg',
]);

/**
 * The viewer for a file. The MIME type decides first (a PDF is recognised by it alone); a file
 * without a telling type is text when its extension is a text one. A name whose only dot is its
 * first character (".env") has no extension.
 */
export function viewerKind(mimeType: string, name: string): ViewerKind {
  const mime = mimeType.toLowerCase();
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime === 'application/pdf') return 'pdf';
  if (mime.startsWith('text/') || TEXT_MIME_TYPES.has(mime)) return 'text';
  const lower = name.toLowerCase();
  const dot = lower.lastIndexOf('.');
  if (dot > 0 && TEXT_EXTENSIONS.has(lower.slice(dot))) return 'text';
  return 'unsupported';
}
