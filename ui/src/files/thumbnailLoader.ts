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

/**
 * Starts watching `element`; returns the function that ends everything (call it on unmount).
 *
 * A read starts when the card comes near the screen. If the card leaves again before its picture is
 * ready, the read is cancelled (a waiting one never reaches the backend) and starts afresh when the
 * card comes back: scrolling quickly through thousands of photos loads the screen the user is
 * looking at, not every card passed on the way. Once the picture is shown the watching ends.
 */
export function watchThumbnail(element: Element, options: ThumbnailLoaderOptions): () => void {
  const read = options.read ?? ((fileId, signal) => readAttachment(fileId, { signal }));
  const makeUrl = options.makeUrl ?? createThumbnailUrl;
  let disposed = false;
  let url: string | null = null;
  let running: AbortController | null = null;
  let observer: IntersectionObserver | null = null;

  const load = async (controller: AbortController) => {
    try {
      const bytes = await read(options.fileId, controller.signal);
      if (disposed || controller.signal.aborted) return;
      const made = await makeUrl(bytes, options.mimeType);
      if (disposed || controller.signal.aborted) {
        // The card went away (or the vault locked) while the picture was being made.
        revokeObjectUrl(made);
        return;
      }
      url = made;
      running = null;
      observer?.disconnect();
      observer = null;
      options.onUrl(made);
    } catch (error) {
      if (running === controller) running = null;
      if (disposed || controller.signal.aborted || isReadCancelled(error)) return;
      // A failed read is not tried again while the card stays.
      observer?.disconnect();
      observer = null;
      console.error('Failed to load thumbnail:', error);
    }
  };

  const start = () => {
    if (running || url || disposed) return;
    running = new AbortController();
    void load(running);
  };

  const stopReading = () => {
    running?.abort();
    running = null;
  };

  if (typeof IntersectionObserver === 'function') {
    observer = new IntersectionObserver(
      (entries) => {
        const near = entries[entries.length - 1]?.isIntersecting ?? false;
        if (near) start();
        else stopReading();
      },
      { rootMargin: THUMBNAIL_ROOT_MARGIN },
    );
    observer.observe(element);
  } else {
    start();
  }

  return () => {
    if (disposed) return;
    disposed = true;
    observer?.disconnect();
    observer = null;
    stopReading();
    revokeObjectUrl(url);
    url = null;
  };
}
