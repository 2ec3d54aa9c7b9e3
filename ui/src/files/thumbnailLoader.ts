// One card's picture: waits until the card comes near the screen, reads the file through the read
// queue once, shrinks it and keeps the small copy in the page's picture cache, then decodes that
// copy for the card; lets go of the decoded picture when the card moves far from the screen and
// decodes it again from the cache when it returns. Whatever ends first — the card going away, the
// vault locking — lets go of everything: the watching, the read, the picture.
//
// A card paints decoded pixels on a canvas rather than showing an image element: the browser keeps
// the pixels of every image element it has shown (about half a megabyte for a card's picture) long
// after the element is gone, where a canvas gives them back as soon as it is emptied. Only a picture
// the browser cannot decode into pixels here (an SVG) goes to an image element, through a blob: URL
// that is revoked when the card lets go of it.

import { isReadCancelled, readAttachment } from '../state/files';
import { createObjectUrl, revokeObjectUrl } from '../state/objectUrls';
import { createThumbnailBlob } from './thumbnail';
import { thumbnailCache, type ThumbnailCache } from './thumbnailCache';
import { watchIntersection } from './sharedIntersection';

/** What a card shows: pixels to paint (the card closes the bitmap once painted), or a URL to show. */
export type CardPicture = { bitmap: ImageBitmap } | { url: string };

export interface ThumbnailLoaderOptions {
  fileId: string;
  mimeType: string;
  /** The scroll area the card moves in (null or absent: the window). */
  root?: Element | null;
  /** Called with the picture once it is ready, and with null when the card lets go of it. */
  onPicture: (picture: CardPicture | null) => void;
  /** Reads the file; the page's read queue unless a test gives its own. */
  read?: (fileId: string, signal: AbortSignal) => Promise<Uint8Array>;
  /** Makes the small picture; `createThumbnailBlob` unless a test gives its own. */
  makeBlob?: (bytes: Uint8Array, mimeType: string) => Promise<Blob>;
  /** Decodes a small picture into pixels; `createImageBitmap` unless a test gives its own. */
  decode?: (blob: Blob) => Promise<ImageBitmap>;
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
  const decode = options.decode ?? ((blob: Blob) => createImageBitmap(blob));
  const cache = options.cache ?? thumbnailCache;
  const root = options.root ?? null;
  let disposed = false;
  let failed = false;
  /** Holding the cache's picture (from the moment it is taken until the card lets go). */
  let held = false;
  /** Raised each time the card lets go, so that a decoding under way is dropped. */
  let holding = 0;
  /** The card shows a picture given by `present`. */
  let given = false;
  let url: string | null = null;
  let running: AbortController | null = null;

  const present = async (blob: Blob) => {
    held = true;
    const ticket = holding;
    let bitmap: ImageBitmap | null = null;
    try {
      bitmap = await decode(blob);
    } catch {
      // Not decodable into pixels here: an image element shows what it can of the bytes.
    }
    if (disposed || ticket !== holding) {
      bitmap?.close();
      return;
    }
    given = true;
    if (bitmap) {
      options.onPicture({ bitmap });
    } else {
      url = createObjectUrl(blob, blob.type);
      options.onPicture({ url });
    }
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
      await present(cache.keep(fileId, mimeType, blob));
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
    if (held || running || failed) return;
    const kept = cache.acquire(fileId, mimeType);
    if (kept) {
      void present(kept);
      return;
    }
    running = new AbortController();
    void load(running);
  };

  /**
   * Gives the picture back: the cache's copy, the URL, and whatever decoding is under way. True when
   * the card was showing it.
   */
  const letGo = (): boolean => {
    if (!held) return false;
    held = false;
    holding += 1;
    cache.release(fileId, mimeType);
    revokeObjectUrl(url);
    url = null;
    const wasShown = given;
    given = false;
    return wasShown;
  };

  const onKept = (kept: boolean) => {
    if (disposed || kept) return;
    if (letGo()) options.onPicture(null);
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
