// Fetches the file the viewer shows and turns its bytes into what the view needs: an object URL for
// images, video and audio, the decoded text, or the PDF's bytes. Each load carries a ticket; a reply
// for an older ticket (another file opened, the viewer closed, the vault locked) is dropped before
// anything is made of it, so a late answer never creates an object URL nobody will revoke and never
// replaces a newer file's content.
import type { Attachment } from '../../state/records';
import { readAttachment } from '../../state/files';
import { createObjectUrl, revokeObjectUrl } from '../../state/objectUrls';
import { isReadCancelled } from '../../state/readQueue';
import { decodeTextAttachment } from '../textAttachment';
import { viewerKind, type ViewerKind } from '../viewerKind';

export type ViewerContent =
  | { kind: 'image' | 'video' | 'audio' | 'unsupported'; url: string }
  | { kind: 'text'; text: string }
  | { kind: 'pdf'; bytes: Uint8Array };

export interface ViewerContentState {
  loading: boolean;
  error: string | null;
  content: ViewerContent | null;
}

export const EMPTY_CONTENT: Readonly<ViewerContentState> = { loading: false, error: null, content: null };

export const LOAD_FAILED = 'Failed to load attachment';
export const DECODE_FAILED = 'Could not decode file as text';

export interface ContentLoaderDeps {
  /** Reads a file's bytes; the viewer's read goes ahead of waiting thumbnails. */
  read(fileId: string, signal: AbortSignal): Promise<Uint8Array>;
  createUrl(bytes: Uint8Array, mimeType: string): string;
  revokeUrl(url: string): void;
  log(message: string, error: unknown): void;
}

const defaultDeps: ContentLoaderDeps = {
  read: (fileId, signal) => readAttachment(fileId, { priority: 'urgent', signal }),
  createUrl: (bytes, mimeType) => createObjectUrl(bytes as BlobPart, mimeType),
  revokeUrl: revokeObjectUrl,
  log: (message, error) => console.error(message, error),
};

/** The bytes as one buffer of their own (a view into a larger buffer is copied out). */
function ownBuffer(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) {
    return bytes as Uint8Array<ArrayBuffer>;
  }
  return bytes.slice();
}

export class ViewerContentLoader {
  private ticket = 0;
  private abort: AbortController | null = null;
  private url: string | null = null;
  private readonly deps: ContentLoaderDeps;

  constructor(
    private readonly onChange: (state: ViewerContentState) => void,
    deps: Partial<ContentLoaderDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
  }

  /** Starts showing `attachment`: whatever was shown before is dropped at once. */
  async load(attachment: Attachment): Promise<void> {
    this.clear();
    const ticket = this.ticket;
    const { id, mime_type: mimeType, name } = attachment;
    const kind: ViewerKind = viewerKind(mimeType, name);
    const abort = new AbortController();
    this.abort = abort;
    this.onChange({ loading: true, error: null, content: null });
    let bytes: Uint8Array<ArrayBuffer>;
    try {
      bytes = ownBuffer(await this.deps.read(id, abort.signal));
    } catch (error) {
      if (ticket !== this.ticket || isReadCancelled(error)) return;
      this.deps.log('Failed to load attachment:', error);
      this.abort = null;
      this.onChange({ loading: false, error: LOAD_FAILED, content: null });
      return;
    }
    if (ticket !== this.ticket) return; // switched away or closed meanwhile: nothing is made of it
    this.abort = null;
    this.onChange({ loading: false, ...this.contentOf(kind, bytes, mimeType, name) });
  }

  /** Drops the content: cancels a read under way and revokes the object URL. */
  clear(): void {
    this.ticket += 1;
    this.abort?.abort();
    this.abort = null;
    if (this.url) this.deps.revokeUrl(this.url);
    this.url = null;
  }

  /** The object URL alive for the current content, if any (for tests and leak checks). */
  get liveUrl(): string | null {
    return this.url;
  }

  private contentOf(
    kind: ViewerKind,
    bytes: Uint8Array<ArrayBuffer>,
    mimeType: string,
    name: string,
  ): { error: string | null; content: ViewerContent | null } {
    if (kind === 'text') {
      const text = decodeTextAttachment(bytes, mimeType, name);
      if (text === '' && bytes.byteLength > 0) return { error: DECODE_FAILED, content: null };
      return { error: null, content: { kind, text } };
    }
    if (kind === 'pdf') return { error: null, content: { kind, bytes } };
    this.url = this.deps.createUrl(bytes, mimeType);
    return { error: null, content: { kind, url: this.url } };
  }
}
