import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetFileLibrary } from '../state/files';
import { createObjectUrl, liveObjectUrlCount, revokeAllObjectUrls } from '../state/objectUrls';
import { THUMBNAIL_ROOT_MARGIN, watchThumbnail } from './thumbnailLoader';

// An observer the test drives: `reveal()` tells every live observer its element came near the screen.
const observers = new Set<FakeObserver>();
class FakeObserver {
  disconnected = false;
  constructor(
    private readonly callback: (entries: Array<{ isIntersecting: boolean }>) => void,
    readonly options: { rootMargin?: string },
  ) {
    observers.add(this);
  }
  observe() {}
  disconnect() {
    this.disconnected = true;
    observers.delete(this);
  }
  fire(isIntersecting: boolean) {
    this.callback([{ isIntersecting }]);
  }
}
const reveal = () => [...observers].forEach((o) => o.fire(true));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const element = {} as Element;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:${Math.random()}`), revokeObjectURL: vi.fn() }));
});
afterEach(() => {
  revokeAllObjectUrls();
  observers.clear();
  vi.unstubAllGlobals();
});

function start(read: (id: string, signal: AbortSignal) => Promise<Uint8Array>) {
  const shown: string[] = [];
  const stop = watchThumbnail(element, {
    fileId: 'f1',
    mimeType: 'image/png',
    onUrl: (url) => shown.push(url),
    read,
    makeUrl: async (bytes, mime) => createObjectUrl(bytes as Uint8Array<ArrayBuffer>, mime),
  });
  return { shown, stop };
}

describe('watchThumbnail', () => {
  it('reads nothing until the card comes near the screen, then once, with a 200 px margin', async () => {
    const read = vi.fn(async () => new Uint8Array([1]));
    const { shown, stop } = start(read);
    expect([...observers][0]?.options.rootMargin).toBe(THUMBNAIL_ROOT_MARGIN);
    [...observers][0]!.fire(false);
    expect(read).not.toHaveBeenCalled();
    reveal();
    await flush();
    expect(read).toHaveBeenCalledTimes(1);
    expect(observers.size).toBe(0);
    expect(shown).toHaveLength(1);
    expect(liveObjectUrlCount()).toBe(1);
    stop();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('revokes the picture when the reply arrives after the card went away, and aborts the read', async () => {
    const reply = deferred<Uint8Array>();
    let signal: AbortSignal | undefined;
    const { shown, stop } = start((_id, s) => ((signal = s), reply.promise));
    reveal();
    stop();
    expect(signal?.aborted).toBe(true);
    reply.resolve(new Uint8Array([1, 2]));
    await flush();
    expect(shown).toEqual([]);
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('revokes a picture made after the card went away (the reply came first, the card left while shrinking)', async () => {
    const made = deferred<string>();
    const shown: string[] = [];
    const stop = watchThumbnail(element, {
      fileId: 'f1',
      mimeType: 'image/png',
      onUrl: (url) => shown.push(url),
      read: async () => new Uint8Array([1]),
      makeUrl: () => made.promise,
    });
    reveal();
    await flush();
    stop();
    made.resolve(createObjectUrl(new Uint8Array([1]), 'image/png'));
    await flush();
    expect(shown).toEqual([]);
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('the lock revokes every picture still shown', async () => {
    start(async () => new Uint8Array([1]));
    start(async () => new Uint8Array([2]));
    reveal();
    await flush();
    expect(liveObjectUrlCount()).toBe(2);
    resetFileLibrary();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('cancels the read of a card that leaves before its picture is ready, and reads again when it returns', async () => {
    const replies: Array<{ signal: AbortSignal; answer: ReturnType<typeof deferred<Uint8Array>> }> = [];
    const { shown, stop } = start((_id, signal) => {
      const answer = deferred<Uint8Array>();
      replies.push({ signal, answer });
      return answer.promise;
    });
    const observer = [...observers][0]!;
    observer.fire(true);
    observer.fire(false);
    expect(replies).toHaveLength(1);
    expect(replies[0]!.signal.aborted).toBe(true);
    replies[0]!.answer.resolve(new Uint8Array([1]));
    await flush();
    expect(shown).toEqual([]);
    expect(liveObjectUrlCount()).toBe(0);
    observer.fire(true);
    expect(replies).toHaveLength(2);
    replies[1]!.answer.resolve(new Uint8Array([2]));
    await flush();
    expect(shown).toHaveLength(1);
    expect(observers.size).toBe(0);
    stop();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('logs a failed read once and shows nothing; a card scrolled away is no failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shown } = start(async () => Promise.reject('Query returned no rows'));
    reveal();
    await flush();
    expect(shown).toEqual([]);
    expect(errors).toHaveBeenCalledWith('Failed to load thumbnail:', 'Query returned no rows');
    errors.mockClear();
    const failing = deferred<Uint8Array>();
    const second = start(() => failing.promise);
    reveal();
    second.stop();
    failing.reject('read cancelled');
    await flush();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
