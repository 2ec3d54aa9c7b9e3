import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearVaultState } from '../state/session';
import { liveObjectUrlCount, revokeAllObjectUrls } from '../state/objectUrls';
import { thumbnailCache } from './thumbnailCache';
import { THUMBNAIL_KEEP_MARGIN, THUMBNAIL_ROOT_MARGIN, watchThumbnail, type CardPicture } from './thumbnailLoader';

// Observers the test drives: `near(card)` tells the card it came within the loading margin of the
// screen, `kept(card, false)` that it moved more than a screen away.
const observers = new Set<FakeObserver>();
class FakeObserver {
  readonly targets = new Set<Element>();
  constructor(
    private readonly callback: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void,
    readonly options: { root?: Element | null; rootMargin?: string },
  ) {
    observers.add(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
    observers.delete(this);
  }
  fire(target: Element, isIntersecting: boolean) {
    if (this.targets.has(target)) this.callback([{ target, isIntersecting }]);
  }
}
const observerWith = (margin: string) => [...observers].find((o) => o.options.rootMargin === margin);
const near = (card: Element, isNear = true) => observerWith(THUMBNAIL_ROOT_MARGIN)?.fire(card, isNear);
const kept = (card: Element, isKept: boolean) => observerWith(THUMBNAIL_KEEP_MARGIN)?.fire(card, isKept);

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const stops: Array<() => void> = [];

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  let made = 0;
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:picture-${(made += 1)}`), revokeObjectURL: vi.fn() }));
});
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  thumbnailCache.clear();
  revokeAllObjectUrls();
  observers.clear();
  vi.unstubAllGlobals();
});

type Read = (id: string, signal: AbortSignal) => Promise<Uint8Array>;

/** Decoded pixels as the test sees them: which picture they came from, and whether they were let go. */
interface FakeBitmap {
  from: Blob;
  closed: boolean;
  close(): void;
}
const decoded: FakeBitmap[] = [];
const decodeFake = async (blob: Blob) => {
  const bitmap: FakeBitmap = { from: blob, closed: false, close: () => void (bitmap.closed = true) };
  decoded.push(bitmap);
  return bitmap as unknown as ImageBitmap;
};
afterEach(() => void decoded.splice(0));

/** What a card showed, in order: the picture decoded (its pixels' source), a URL, or null when it let go. */
type Shown = Blob | string | null;
const what = (picture: CardPicture | null): Shown =>
  picture === null ? null : 'url' in picture ? picture.url : (picture.bitmap as unknown as FakeBitmap).from;

/** One card watching file `fileId`. */
function card(
  read: Read,
  options: { fileId?: string; makeBlob?: () => Promise<Blob>; decode?: (blob: Blob) => Promise<ImageBitmap>; root?: Element } = {},
) {
  const element = {} as Element;
  const shown: Shown[] = [];
  const stop = watchThumbnail(element, {
    fileId: options.fileId ?? 'f1',
    mimeType: 'image/png',
    root: options.root,
    onPicture: (picture) => shown.push(what(picture)),
    read,
    makeBlob: options.makeBlob ?? (async () => new Blob([new Uint8Array(10)], { type: 'image/webp' })),
    decode: options.decode ?? decodeFake,
  });
  stops.push(stop);
  return { element, shown, stop };
}

describe('watchThumbnail', () => {
  it('reads nothing until the card comes near the screen, then once, with a 200 px margin of its scroll area', async () => {
    const read = vi.fn(async () => new Uint8Array([1]));
    const root = {} as Element;
    const { element, shown, stop } = card(read, { root });
    expect(observerWith(THUMBNAIL_ROOT_MARGIN)?.options.root).toBe(root);
    near(element, false);
    expect(read).not.toHaveBeenCalled();
    near(element);
    await flush();
    near(element, false);
    near(element);
    await flush();
    expect(read).toHaveBeenCalledTimes(1);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toBeInstanceOf(Blob);
    expect(thumbnailCache.shownCount).toBe(1);
    stop();
    expect(thumbnailCache.shownCount).toBe(0);
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('shows a picture the browser cannot decode into pixels (an SVG) through a URL, revoked when the card lets go', async () => {
    const { element, shown, stop } = card(async () => new Uint8Array([1]), {
      decode: async () => Promise.reject(new DOMException('The source image could not be decoded.', 'InvalidStateError')),
    });
    near(element);
    await flush();
    expect(shown).toEqual(['blob:picture-1']);
    expect(liveObjectUrlCount()).toBe(1);
    stop();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('watches a thousand cards with one observer per margin', () => {
    const read = vi.fn(async () => new Uint8Array([1]));
    for (let i = 0; i < 1000; i += 1) card(read, { fileId: `f${i}` });
    expect(observers.size).toBe(2);
    for (const stop of stops.splice(0)) stop();
    expect(observers.size).toBe(0);
  });

  it('aborts the read of a card that goes away, keeps nothing of a late reply, and never reads for it again', async () => {
    const reply = deferred<Uint8Array>();
    let signal: AbortSignal | undefined;
    const read = vi.fn((_id: string, s: AbortSignal) => ((signal = s), reply.promise));
    const { element, shown, stop } = card(read);
    near(element);
    stop();
    expect(signal?.aborted).toBe(true);
    reply.resolve(new Uint8Array([1, 2]));
    await flush();
    // A late notice of the gone card (an observer's delivery already on its way) starts nothing.
    near(element);
    await flush();
    expect(read).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([]);
    expect(thumbnailCache.count).toBe(0);
  });

  it('keeps nothing of a picture made after the card went away (the reply came first, the card left while shrinking)', async () => {
    const made = deferred<Blob>();
    const { element, shown, stop } = card(async () => new Uint8Array([1]), { makeBlob: () => made.promise });
    near(element);
    await flush();
    stop();
    made.resolve(new Blob([new Uint8Array(3)]));
    await flush();
    expect(shown).toEqual([]);
    expect(thumbnailCache.count).toBe(0);
  });

  it('lets go of pixels decoded after the card moved away', async () => {
    const pixels = deferred<ImageBitmap>();
    const { element, shown } = card(async () => new Uint8Array([1]), { decode: () => pixels.promise });
    near(element);
    await flush();
    near(element, false);
    kept(element, false);
    const bitmap = await decodeFake(new Blob());
    pixels.resolve(bitmap);
    await flush();
    expect(shown).toEqual([]);
    expect(decoded[0]!.closed).toBe(true);
    expect(thumbnailCache.shownCount).toBe(0);
  });

  it('the lock empties the cache, revokes a picture shown through a URL and keeps no picture read before it', async () => {
    const first = card(async () => new Uint8Array([1]), { fileId: 'a' });
    const second = card(async () => new Uint8Array([2]), { fileId: 'b', decode: async () => Promise.reject(new Error('svg')) });
    const made = deferred<Blob>();
    const late = card(async () => new Uint8Array([3]), { fileId: 'c', makeBlob: () => made.promise });
    near(first.element);
    near(second.element);
    near(late.element);
    await flush();
    expect([thumbnailCache.count, liveObjectUrlCount()]).toEqual([2, 1]);
    clearVaultState();
    expect(liveObjectUrlCount()).toBe(0);
    expect(thumbnailCache.count).toBe(0);
    made.resolve(new Blob([new Uint8Array(3)]));
    await flush();
    expect(late.shown).toEqual([]);
    expect(thumbnailCache.count).toBe(0);
  });

  it('cancels the read of a card that leaves before its picture is ready, and reads again when it returns', async () => {
    const replies: Array<{ signal: AbortSignal; answer: ReturnType<typeof deferred<Uint8Array>> }> = [];
    const { element, shown } = card((_id, signal) => {
      const answer = deferred<Uint8Array>();
      replies.push({ signal, answer });
      return answer.promise;
    });
    near(element);
    near(element, false);
    expect(replies).toHaveLength(1);
    expect(replies[0]!.signal.aborted).toBe(true);
    replies[0]!.answer.resolve(new Uint8Array([1]));
    await flush();
    expect(shown).toEqual([]);
    expect(thumbnailCache.count).toBe(0);
    near(element);
    expect(replies).toHaveLength(2);
    replies[1]!.answer.resolve(new Uint8Array([2]));
    await flush();
    expect(shown).toHaveLength(1);
    expect(thumbnailCache.count).toBe(1);
  });

  it('a card made anew for a file whose picture was made (a refreshed or refiltered list) shows it without reading', async () => {
    const read = vi.fn(async () => new Uint8Array([1]));
    const before = card(read);
    near(before.element);
    await flush();
    before.stop();
    const after = card(read);
    near(after.element);
    await flush();
    expect(read).toHaveBeenCalledTimes(1);
    expect(after.shown).toEqual(before.shown);
  });

  it('lets go of the picture of a card more than a screen away and shows it again without reading when it returns', async () => {
    const read = vi.fn(async () => new Uint8Array([1]));
    const { element, shown } = card(read);
    near(element);
    await flush();
    kept(element, true);
    near(element, false);
    expect(thumbnailCache.shownCount).toBe(1);
    kept(element, false);
    expect(thumbnailCache.shownCount).toBe(0);
    kept(element, true);
    near(element);
    await flush();
    expect(read).toHaveBeenCalledTimes(1);
    expect(shown).toHaveLength(3);
    expect(shown[1]).toBeNull();
    expect(shown[2]).toBe(shown[0]);
    expect(decoded).toHaveLength(2);
  });

  it('logs a failed read once and reads no more while the card stays; a card scrolled away is no failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = vi.fn(async () => Promise.reject('Query returned no rows'));
    const { element, shown } = card(failing);
    near(element);
    await flush();
    near(element, false);
    near(element);
    await flush();
    expect(failing).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([]);
    expect(errors).toHaveBeenCalledWith('Failed to load thumbnail:', 'Query returned no rows');
    errors.mockClear();
    const pending = deferred<Uint8Array>();
    const second = card(() => pending.promise, { fileId: 'f2' });
    near(second.element);
    second.stop();
    pending.reject('read cancelled');
    await flush();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
