// One card's picture: waits until the card comes near the screen, reads the file through the read
// queue, shrinks it, and owns the blob: URL it made. Whatever ends first — the card going away, the
// vault locking — lets go of everything: the observer, the read, the URL, and a URL that is only
// made after the card has gone is revoked at once.

import { isReadCancelled, readAttachment } from '../state/files';
import { revokeObjectUrl } from '../state/objectUrls';
import { createThumbnailUrl } from './thumbnail';

export interface ThumbnailLoaderOptions {
  fileId: string;
  mimeType: string;
  /** Called with the picture's URL once it is ready (never after `dispose`). */
  onUrl: (url: string) => void;
  /** Reads the file; the page's read queue unless a test gives its own. */
  read?: (fileId: string, signal: AbortSignal) => Promise<Uint8Array>;
  /** Makes the URL of the small picture; `createThumbnailUrl` unless a test gives its own. */
  makeUrl?: (bytes: Uint8Array, mimeType: string) => Promise<string>;
}

export const THUMBNAIL_ROOT_MARGIN = '200px';

/** Starts watching `element`; returns the function that ends everything (call it on unmount). */
export function watchThumbnail(element: Element, options: ThumbnailLoaderOptions): () => void {
  const read = options.read ?? ((fileId, signal) => readAttachment(fileId, { signal }));
  const makeUrl = options.makeUrl ?? createThumbnailUrl;
  const controller = new AbortController();
  let disposed = false;
  let url: string | null = null;

  const load = async () => {
    try {
      const bytes = await read(options.fileId, controller.signal);
      if (disposed) return;
      const made = await makeUrl(bytes, options.mimeType);
      if (disposed) {
        // The card went away (or the vault locked) while the picture was being made.
        revokeObjectUrl(made);
        return;
      }
      url = made;
      options.onUrl(made);
    } catch (error) {
      if (disposed || isReadCancelled(error)) return;
      console.error('Failed to load thumbnail:', error);
    }
  };

  let observer: IntersectionObserver | null = null;
  if (typeof IntersectionObserver === 'function') {
    observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        observer?.disconnect();
        observer = null;
        void load();
      },
      { rootMargin: THUMBNAIL_ROOT_MARGIN },
    );
    observer.observe(element);
  } else {
    void load();
  }

  return () => {
    if (disposed) return;
    disposed = true;
    observer?.disconnect();
    observer = null;
    controller.abort();
    revokeObjectUrl(url);
    url = null;
  };
}
