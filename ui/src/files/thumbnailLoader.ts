// One card's picture: waits until the card comes near the screen, reads the file through the read
// queue once, shrinks it, and shows it from the page's picture cache; lets go of the shown picture
// when the card moves far from the screen and takes it back from the cache when it returns.
// Whatever ends first — the card going away, the vault locking — lets go of everything: the
// watching, the read, the shown picture.

import { isReadCancelled, readAttachment } from '../state/files';
import { createThumbnailBlob } from './thumbnail';
import { thumbnailCache, type ThumbnailCache } from './thumbnailCache';
import { watchIntersection } from './sharedIntersection';

export interface ThumbnailLoaderOptions {
  fileId: string;
  mimeType: string;
  /** The scroll area the card moves in (null or absent: the window). */
  root?: Element | null;
  /** Called with the picture's URL once it is shown, and with null when the card lets go of it. */
  onUrl: (url: string | null) => void;
  /** Reads the file; the page's read queue unless a test gives its own. */
  read?: (fileId: string, signal: AbortSignal) => Promise<Uint8Array>;
  /** Makes the small picture; `createThumbnailBlob` unless a test gives its own. */
  makeBlob?: (bytes: Uint8Array, mimeType: string) => Promise<Blob>;
  /** Where pictures are kept; the page's cache unless a test gives its own. */
  cache?: ThumbnailCache;
}

/** A read starts when the card comes this near the visible part of its scroll area. */
export const THUMBNAIL_ROOT_MARGIN = '200px';
/**
 * A shown picture is let go once its card is more than a screen above or below the visible part:
 * the page then holds decoded pictures for about three screens of cards, however long the list.
 */
export const THUMBNAIL_KEEP_MARGIN = '100% 0px';

/**
 * Starts watching `element`; returns the function that ends everything (call it on unmount).
 *
 * A read starts when the card comes near the screen, unless the cache already holds the picture:
 * then it is shown without reading anything. If the card leaves again before its picture is ready,
 * the read is cancelled (a waiting one never reaches the backend) and starts afresh when the card
 * comes back: scrolling quickly through thousands of photos loads the screen the user is looking at,
 * not every card passed on the way. A failed read is not tried again while the card stays.
 */
export function watchThumbnail(element: Element, options: ThumbnailLoaderOptions): () => void {
  const { fileId, mimeType } = options;
  const read = options.read ?? ((id, signal) => readAttachment(id, { signal }));
  const makeBlob = options.makeBlob ?? createThumbnailBlob;
  const cache = options.cache ?? thumbnailCache;
  const root = options.root ?? null;
  let disposed = false;
  let failed = false;
  let shown = false;
  let running: AbortController | null = null;

  const show = (url: string) => {
    shown = true;
    options.onUrl(url);
  };

  const load = async (controller: AbortController) => {
    const epoch = cache.epoch;
    try {
      const bytes = await read(fileId, controller.signal);
      if (disposed || controller.signal.aborted) return;
      const blob = await makeBlob(bytes, mimeType);
      // The card went away while the picture was made, or the vault locked meanwhile.
      if (disposed || controller.signal.aborted || cache.epoch !== epoch) return;
      running = null;
      show(cache.keep(fileId, mimeType, blob));
    } catch (error) {
      if (running === controller) running = null;
      if (disposed || controller.signal.aborted || isReadCancelled(error)) return;
      failed = true;
      console.error('Failed to load thumbnail:', error);
    }
  };

  const onNear = (near: boolean) => {
    if (disposed) return;
    if (!near) {
      // Not needed any more: a read under way is cancelled.
      running?.abort();
      running = null;
      return;
    }
    if (shown || running || failed) return;
    const url = cache.acquire(fileId, mimeType);
    if (url) {
      show(url);
      return;
    }
    running = new AbortController();
    void load(running);
  };

  const letGo = () => {
    if (!shown) return;
    shown = false;
    cache.release(fileId, mimeType);
  };

  const onKept = (kept: boolean) => {
    if (disposed || kept || !shown) return;
    letGo();
    options.onUrl(null);
  };

  const stopNear = watchIntersection(element, { root, rootMargin: THUMBNAIL_ROOT_MARGIN }, onNear);
  const stopKept = watchIntersection(element, { root, rootMargin: THUMBNAIL_KEEP_MARGIN }, onKept);

  return () => {
    if (disposed) return;
    disposed = true;
    stopNear();
    stopKept();
    running?.abort();
    running = null;
    letGo();
  };
}
