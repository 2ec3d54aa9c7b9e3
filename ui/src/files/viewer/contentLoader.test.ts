import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Attachment } from '../../state/records';

// The real read queue and object-URL registry, with only the bridge replaced: each backend call
// waits until the test answers it.
interface Call {
  name: string;
  args: { fileId?: string };
  answer: (bytes: Uint8Array) => void;
  fail: (error: unknown) => void;
}
const calls: Call[] = [];
vi.mock('../../state/bridge', () => ({
  sendCommand: (name: string, args: { fileId?: string }) =>
    new Promise((answer, fail) => calls.push({ name, args, answer, fail })),
}));

const { ViewerContentLoader, LOAD_FAILED, DECODE_FAILED } = await import('./contentLoader');
const { liveObjectUrlCount, revokeAllObjectUrls } = await import('../../state/objectUrls');
const { readAttachment, resetFileLibrary } = await import('../../state/files');
const { cancelAllReads } = await import('../../state/readQueue');

const file = (name: string, mime_type: string, id = name): Attachment => ({
  id, name, mime_type, size_plaintext: 3, created_at: 0, folder_id: null, tags: [],
});
const bytes = (text: string) => new TextEncoder().encode(text);
const settle = () => new Promise((r) => setTimeout(r, 0));

function loader() {
  const states: Array<{ loading: boolean; error: string | null; content: unknown }> = [];
  const log = vi.fn();
  const instance = new ViewerContentLoader((s) => states.push(s), { log });
  return { instance, states, log, last: () => states[states.length - 1]! };
}

afterEach(async () => {
  cancelAllReads();
  // A read holds its slot until its backend call is over: end every call still open.
  for (const call of calls) call.fail('test over');
  await settle();
  revokeAllObjectUrls();
  calls.length = 0;
});

describe('viewer content loader', () => {
  it('makes one object URL for an image and revokes it when the viewer closes', async () => {
    const { instance, last } = loader();
    const done = instance.load(file('photo.png', 'image/png'));
    await settle();
    expect(calls[0]).toMatchObject({ name: 'get_attachment', args: { fileId: 'photo.png' } });
    calls[0]!.answer(new Uint8Array([1, 2, 3]));
    await done;
    expect(last()).toMatchObject({ loading: false, error: null, content: { kind: 'image' } });
    expect(liveObjectUrlCount()).toBe(1);
    instance.clear();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('makes nothing of a reply that arrives after the viewer closed', async () => {
    const { instance, states } = loader();
    const done = instance.load(file('clip.mp4', 'video/mp4'));
    await settle();
    instance.clear();
    calls[0]!.answer(new Uint8Array([1]));
    await done;
    expect(liveObjectUrlCount()).toBe(0);
    expect(states).toHaveLength(1); // only "loading": the late answer changed nothing
  });

  it('never shows the first file when a second one was opened while the first was loading', async () => {
    const { instance, last } = loader();
    const first = instance.load(file('a.txt', 'text/plain'));
    await settle();
    const second = instance.load(file('b.txt', 'text/plain'));
    await settle();
    calls[1]!.answer(bytes('second'));
    calls[0]!.answer(bytes('first'));
    await Promise.all([first, second]);
    expect(last()).toMatchObject({ content: { kind: 'text', text: 'second' } });
  });

  it('drops the viewer URL on lock even when no view revoked it', async () => {
    const { instance } = loader();
    const done = instance.load(file('song.wav', 'audio/wav'));
    await settle();
    calls[0]!.answer(new Uint8Array([1]));
    await done;
    expect(liveObjectUrlCount()).toBe(1);
    resetFileLibrary();
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('reads ahead of thumbnails that were queued before it', async () => {
    const thumbs = ['t1', 't2', 't3', 't4', 't5', 't6'].map((id) => readAttachment(id).catch(() => {}));
    await settle();
    expect(calls.map((c) => c.args.fileId)).toEqual(['t1', 't2', 't3', 't4']);
    const { instance } = loader();
    const done = instance.load(file('view.png', 'image/png'));
    await settle();
    calls[0]!.answer(new Uint8Array([0]));
    await settle();
    expect(calls[4]!.args.fileId).toBe('view.png');
    calls[4]!.answer(new Uint8Array([0]));
    await done;
    instance.clear();
    void thumbs;
  });

  it.each([
    ['notes.md', '', bytes('# hi\nthere'), { kind: 'text', text: '# hi\nthere' }, null],
    ['bom.txt', 'text/plain', new Uint8Array([0xef, 0xbb, 0xbf]), null, DECODE_FAILED],
    ['empty.txt', 'text/plain', new Uint8Array([]), { kind: 'text', text: '' }, null],
    ['config.json', 'text/plain', bytes('{"a":1}'), { kind: 'text', text: '{\n  "a": 1\n}' }, null],
  ])('shows %s (%j) as its text or its error', async (name, mime, data, content, error) => {
    const { instance, last } = loader();
    const done = instance.load(file(name, mime));
    await settle();
    calls[0]!.answer(data);
    await done;
    expect(last()).toEqual({ loading: false, error, content });
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('keeps a PDF as a buffer of its own, copied out of a larger one', async () => {
    const { instance, last } = loader();
    const done = instance.load(file('scan.pdf', 'application/pdf'));
    await settle();
    const big = new Uint8Array([9, 9, 37, 80, 68, 70, 9]);
    calls[0]!.answer(big.subarray(2, 6));
    await done;
    const content = last().content as { kind: string; bytes: Uint8Array };
    expect(content.kind).toBe('pdf');
    expect(content.bytes.buffer.byteLength).toBe(4);
    expect([...content.bytes]).toEqual([37, 80, 68, 70]);
  });

  it('shows the fallback only after a successful read, and the failure text when the read fails', async () => {
    const { instance, last, log } = loader();
    const ok = instance.load(file('data.bin', 'application/octet-stream'));
    await settle();
    calls[0]!.answer(new Uint8Array([1]));
    await ok;
    expect(last()).toMatchObject({ content: { kind: 'unsupported' } });
    const bad = instance.load(file('gone.bin', 'application/octet-stream'));
    await settle();
    calls[1]!.fail('Query returned no rows');
    await bad;
    expect(last()).toEqual({ loading: false, error: LOAD_FAILED, content: null });
    expect(log).toHaveBeenCalledWith('Failed to load attachment:', 'Query returned no rows');
    expect(liveObjectUrlCount()).toBe(0);
  });
});
