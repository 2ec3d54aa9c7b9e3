import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  EVENT_RECEIVER,
  HOST_OPERATIONS,
  bodiesMayReferToBlobs,
  closeWindow,
  encodeArguments,
  installEventReceiver,
  sendCommand,
  isWindowMaximized,
  listen,
  minimizeWindow,
  openDialog,
  saveDialog,
  startDragging,
  toggleMaximizeWindow,
} from './bridge';

type FetchMock = ReturnType<typeof vi.fn<typeof fetch>>;

function answer(status: number, body: BodyInit | null, contentType?: string): Response {
  const headers = contentType ? { 'Content-Type': contentType } : undefined;
  return new Response(body, { status, headers });
}

let fetchMock: FetchMock;

beforeEach(() => {
  fetchMock = vi.fn<typeof fetch>();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function lastRequest(): { url: string; init: RequestInit } {
  const call = fetchMock.mock.calls.at(-1);
  if (!call) throw new Error('fetch was not called');
  return { url: String(call[0]), init: call[1] ?? {} };
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('the promise resolved');
}

describe('sendCommand requests', () => {
  it('posts the JSON argument object to the command path of the page origin', async () => {
    fetchMock.mockResolvedValue(answer(200, '"3f0c"', 'application/json'));
    const id = await sendCommand<string>('create_note', { title: 'Ünïcode ✓', folderId: null });
    expect(id).toBe('3f0c');
    const { url, init } = lastRequest();
    expect(url).toBe('/__ipc/cmd/create_note');
    expect(init.method).toBe('POST');
    expect(new Headers(init.headers).get('Content-Type')).toBe('application/json');
    expect(JSON.parse(String(init.body))).toEqual({ title: 'Ünïcode ✓', folderId: null });
  });

  it('sends an empty object when a command takes no arguments', async () => {
    fetchMock.mockResolvedValue(answer(200, 'null', 'application/json'));
    await expect(sendCommand('lock_vault')).resolves.toBeNull();
    expect(lastRequest().init.body).toBe('{}');
  });

  it('keeps a hostile command name inside the command path', async () => {
    fetchMock.mockResolvedValue(answer(404, '"Command ../host/close not found"', 'application/json'));
    await rejection(sendCommand('../host/close'));
    expect(lastRequest().url).toBe('/__ipc/cmd/..%2Fhost%2Fclose');
  });

  it('sends nested byte arrays and wider typed arrays as plain JSON number arrays', async () => {
    const encoded = await encodeArguments({ list: [new Uint8Array([1, 2])], words: new Uint16Array([258, 65535]) });
    expect(encoded.contentType).toBe('application/json');
    expect(JSON.parse(String(encoded.body))).toEqual({ list: [[1, 2]], words: [258, 65535] });
  });

  it('drops the answer and rejects with a string when the call is aborted', async () => {
    fetchMock.mockImplementation((_url, init) => {
      return new Promise((_resolve, reject) => {
        const abort = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
        if (init?.signal?.aborted) abort();
        init?.signal?.addEventListener('abort', abort);
      });
    });
    const controller = new AbortController();
    const pending = sendCommand('get_attachment', { fileId: 'f' }, { signal: controller.signal });
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
    controller.abort();
    await expect(rejection(pending)).resolves.toBe('The operation was aborted.');
  });
});

// The backend's envelope, read back by the rules of its format (not by the page's encoder):
// "GRIXENV1", u32 JSON length, JSON, then fields of u16 key length, key, u64 data length, data.
interface DecodedEnvelope {
  json: unknown;
  fields: Array<[string, number[]]>;
}

function decodeEnvelope(body: unknown): DecodedEnvelope {
  // One plain byte array: the desktop web view cannot read a request body that refers to a Blob.
  expect(body).toBeInstanceOf(Uint8Array);
  const bytes = body as Uint8Array;
  expect(bytes.byteOffset).toBe(0);
  expect(bytes.byteLength).toBe(bytes.buffer.byteLength);
  const view = new DataView(bytes.buffer);
  const text = new TextDecoder('utf-8', { fatal: true });
  expect(text.decode(bytes.subarray(0, 8))).toBe('GRIXENV1');
  const jsonLength = view.getUint32(8, true);
  let pos = 12;
  const json: unknown = JSON.parse(text.decode(bytes.subarray(pos, pos + jsonLength)));
  pos += jsonLength;
  const fields: Array<[string, number[]]> = [];
  while (pos < bytes.length) {
    const keyLength = view.getUint16(pos, true);
    const key = text.decode(bytes.subarray(pos + 2, pos + 2 + keyLength));
    pos += 2 + keyLength;
    const dataLength = Number(view.getBigUint64(pos, true));
    pos += 8;
    expect(pos + dataLength).toBeLessThanOrEqual(bytes.length);
    fields.push([key, Array.from(bytes.subarray(pos, pos + dataLength))]);
    pos += dataLength;
  }
  return { json, fields };
}

describe('binary envelope', () => {
  it('lays out a byte argument exactly as the backend reads it', async () => {
    const encoded = await encodeArguments({ name: 'a', data: new Uint8Array([1, 2, 255]) });
    expect(encoded.contentType).toBe('application/x-grix-envelope');
    const bytes = Array.from(encoded.body as Uint8Array);
    const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
    expect(bytes).toEqual([
      ...ascii('GRIXENV1'),
      12, 0, 0, 0,
      ...ascii('{"name":"a"}'),
      4, 0,
      ...ascii('data'),
      3, 0, 0, 0, 0, 0, 0, 0,
      1, 2, 255,
    ]);
  });

  it('sends every top-level byte value raw and everything else in the JSON part', async () => {
    const backing = new Uint8Array([9, 9, 10, 11, 12, 9]);
    const file = new File([new Uint8Array([0x25, 0x50, 0x44, 0x46])], 'scan.pdf', { type: 'application/pdf' });
    const encoded = await encodeArguments({
      name: 'Ünïcode ✓.bin',
      mimeType: '',
      folderId: null,
      data: backing.subarray(2, 5), // a view sends only its own bytes
      raw: new Uint8Array([7]).buffer,
      dätä: file, // key length counts UTF-8 bytes
      empty: new Uint8Array(0),
      nested: { bytes: new Uint8Array([5]) },
    });
    const decoded = decodeEnvelope(encoded.body);
    expect(decoded.json).toEqual({ name: 'Ünïcode ✓.bin', mimeType: '', folderId: null, nested: { bytes: [5] } });
    expect(decoded.fields).toEqual([
      ['data', [10, 11, 12]],
      ['raw', [7]],
      ['dätä', [0x25, 0x50, 0x44, 0x46]],
      ['empty', []],
    ]);
  });

  it('keeps lengths past 16 bits intact and leaves the JSON part empty-object when all arguments are bytes', async () => {
    const big = new Uint8Array(70_001).map((_, i) => i % 251);
    const decoded = decodeEnvelope((await encodeArguments({ data: big })).body);
    expect(decoded.json).toEqual({});
    expect(decoded.fields).toHaveLength(1);
    expect(decoded.fields[0]![1]).toHaveLength(70_001);
    expect(decoded.fields[0]![1][70_000]).toBe(70_000 % 251);
  });

  it('reads a File of several pieces into its place between other fields', async () => {
    const content = Uint8Array.from({ length: 300_007 }, (_, i) => (i * 7) & 0xff);
    const file = new File([content.subarray(0, 100_000), content.subarray(100_000)], 'big.bin');
    const decoded = decodeEnvelope(
      (await encodeArguments({ before: new Uint8Array([1]), data: file, after: new Uint8Array([2, 3]) })).body,
    );
    expect(decoded.fields.map(([key, bytes]) => [key, bytes.length])).toEqual([
      ['before', 1],
      ['data', 300_007],
      ['after', 2],
    ]);
    expect(decoded.fields[1]![1].every((byte, i) => byte === content[i])).toBe(true);
  });

  it.each([
    ['grew', 10, 4],
    ['shrank', 4, 10],
  ])('refuses with a string a file that %s while it was read', async (_how, holds, claims) => {
    const changed = new Blob([new Uint8Array(holds)]);
    Object.defineProperty(changed, 'size', { value: claims });
    fetchMock.mockResolvedValue(answer(200, 'null', 'application/json'));
    await expect(rejection(sendCommand('attach_file_bytes', { data: changed }))).resolves.toBe(
      'The file changed while it was being read',
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('copies the pieces of a stream that is no byte stream into their place', async () => {
    const content = Uint8Array.from({ length: 1000 }, (_, i) => i & 0xff);
    const file = new Blob([content]);
    Object.defineProperty(file, 'stream', {
      value: () =>
        new ReadableStream<Uint8Array>({
          start(controller) {
            controller.enqueue(content.slice(0, 300));
            controller.enqueue(content.slice(300));
            controller.close();
          },
        }),
    });
    const decoded = decodeEnvelope((await encodeArguments({ data: file, after: new Uint8Array([9]) })).body);
    expect(decoded.fields[0]![1]).toEqual(Array.from(content));
    expect(decoded.fields[1]).toEqual(['after', [9]]);
  });

  it('over http(s) refers to the Files it carries instead of reading them, byte for byte the same envelope', async () => {
    const content = Uint8Array.from({ length: 70_001 }, (_, i) => (i * 3) & 0xff);
    const file = new File([content], 'big.bin');
    let read = 0;
    const stream = file.stream.bind(file);
    Object.defineProperty(file, 'stream', { value: () => ((read += 1), stream()) });
    const args = { name: 'big.bin', before: new Uint8Array([1, 2]).subarray(1), data: file, folderId: null };
    const asBlob = await encodeArguments(args, { blobBody: true });
    expect(read).toBe(0);
    expect(asBlob.body).toBeInstanceOf(Blob);
    expect(asBlob.contentType).toBe('application/x-grix-envelope');
    const asBytes = await encodeArguments(args, { blobBody: false });
    expect(new Uint8Array(await (asBlob.body as Blob).arrayBuffer())).toEqual(asBytes.body);
    expect(decodeEnvelope(asBytes.body).fields.map(([key, bytes]) => [key, bytes.length])).toEqual([
      ['before', 1],
      ['data', 70_001],
    ]);
  });

  it('chooses the form by the page: a Blob over http(s), one byte array on the window\'s own scheme', () => {
    for (const [protocol, blobs] of [['http:', true], ['https:', true], ['grix:', false]] as const) {
      vi.stubGlobal('location', { protocol });
      expect(bodiesMayReferToBlobs()).toBe(blobs);
    }
    vi.stubGlobal('location', undefined);
    expect(bodiesMayReferToBlobs()).toBe(false);
  });

  it('sends a key longer than the envelope allows in the JSON part instead', async () => {
    const longKey = 'k'.repeat(1025);
    const atLimit = 'k'.repeat(1024);
    const decoded = decodeEnvelope(
      (await encodeArguments({ [longKey]: new Uint8Array([1]), [atLimit]: new Uint8Array([2]) })).body,
    );
    expect(decoded.json).toEqual({ [longKey]: [1] });
    expect(decoded.fields).toEqual([[atLimit, [2]]]);
  });

  it('is what invokeCommand posts for attach_file_bytes', async () => {
    fetchMock.mockResolvedValue(answer(200, '{"id":"a1"}', 'application/json'));
    await sendCommand('attach_file_bytes', {
      name: 'photo.png',
      mimeType: 'image/png',
      data: new Uint8Array([0x89, 0x50]),
      folderId: null,
    });
    const { url, init } = lastRequest();
    expect(url).toBe('/__ipc/cmd/attach_file_bytes');
    expect(new Headers(init.headers).get('Content-Type')).toBe('application/x-grix-envelope');
    const decoded = decodeEnvelope(init.body);
    expect(decoded.json).toEqual({ name: 'photo.png', mimeType: 'image/png', folderId: null });
    expect(decoded.fields).toEqual([['data', [0x89, 0x50]]]);
  });

  it('is never used for host operations, which read JSON only', async () => {
    fetchMock.mockResolvedValue(answer(200, 'null', 'application/json'));
    await saveDialog({ defaultPath: 'a', data: new Uint8Array([1]) } as never);
    expect(new Headers(lastRequest().init.headers).get('Content-Type')).toBe('application/json');
    expect(JSON.parse(String(lastRequest().init.body))).toEqual({ defaultPath: 'a', data: [1] });
  });

  it('refuses a Blob below the top level with a string', async () => {
    await expect(rejection(sendCommand('x', { nested: { file: new Blob(['x']) } }))).resolves.toBe(
      'A Blob can only be sent as a top-level argument',
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('sendCommand answers', () => {
  it.each([
    ['an object', '{"a":[1,2],"b":"x"}', { a: [1, 2], b: 'x' }],
    ['null', 'null', null],
    ['an empty body', '', null],
    ['a charset parameter', '[true]', [true]],
  ])('decodes %s', async (_label, body, expected) => {
    fetchMock.mockResolvedValue(answer(200, body, 'application/json; charset=utf-8'));
    await expect(sendCommand('x')).resolves.toEqual(expected);
  });

  it('resolves raw bytes as a Uint8Array with the exact content', async () => {
    const content = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    fetchMock.mockResolvedValue(answer(200, content, 'application/octet-stream'));
    const result = await sendCommand('get_attachment', { fileId: 'f' });
    expect(result).toBeInstanceOf(Uint8Array);
    expect(Array.from(result as Uint8Array)).toEqual(Array.from(content));
  });

  it('resolves an empty byte answer as an empty Uint8Array, not null', async () => {
    fetchMock.mockResolvedValue(answer(200, new Uint8Array(), 'application/octet-stream'));
    const result = await sendCommand('get_attachment', { fileId: 'f' });
    expect(result).toBeInstanceOf(Uint8Array);
    expect((result as Uint8Array).length).toBe(0);
  });

  it('rejects with the exact error string, not an Error', async () => {
    fetchMock.mockResolvedValue(answer(400, '"vault is locked"', 'application/json'));
    const error = await rejection(sendCommand('list_notes'));
    expect(error).toBe('vault is locked');
    expect(error).not.toBeInstanceOf(Error);
  });

  it.each([
    ['an escaped JSON string', 500, '"line\\n\\"quoted\\" \\u00e9"', 'line\n"quoted" é'],
    ['an empty error text', 400, '""', ''],
    ['a body that is no JSON', 502, 'bad gateway', 'bad gateway'],
    ['a JSON body that is no string', 500, '{"e":1}', '{"e":1}'],
    ['an empty body', 503, '', 'Request failed with status 503'],
  ])('rejects with a string for %s', async (_label, status, body, expected) => {
    fetchMock.mockResolvedValue(answer(status, body, 'application/json'));
    await expect(rejection(sendCommand('x'))).resolves.toBe(expected);
  });

  it('rejects with a string when the connection itself fails', async () => {
    fetchMock.mockRejectedValue(new TypeError('Load failed'));
    await expect(rejection(sendCommand('x'))).resolves.toBe('Load failed');
  });

  it('rejects with a string when a success answer is not valid JSON', async () => {
    fetchMock.mockResolvedValue(answer(200, '{broken', 'application/json'));
    const error = await rejection(sendCommand('x'));
    expect(typeof error).toBe('string');
    expect(error).toMatch(/^Malformed answer from the backend: /);
  });
});

describe('host operations', () => {
  it('go to the host path with their options', async () => {
    fetchMock.mockResolvedValue(answer(200, '"/home/u/a.md"', 'application/json'));
    const filters = [{ name: 'Markdown', extensions: ['md'] }];
    await expect(saveDialog({ defaultPath: 'a.md', filters })).resolves.toBe('/home/u/a.md');
    expect(lastRequest().url).toBe('/__ipc/host/save_dialog');
    expect(JSON.parse(String(lastRequest().init.body))).toEqual({ defaultPath: 'a.md', filters });

    fetchMock.mockResolvedValue(answer(200, 'null', 'application/json'));
    await expect(openDialog({ multiple: true })).resolves.toBeNull();
    expect(lastRequest().url).toBe('/__ipc/host/open_dialog');

    fetchMock.mockResolvedValue(answer(200, 'true', 'application/json'));
    await expect(isWindowMaximized()).resolves.toBe(true);
    expect(lastRequest().url).toBe('/__ipc/host/window_is_maximized');
  });

  // The host answers only these exact names (src/ipc/host_ops.h); any other is "Command ... not found".
  it('use exactly the host\'s operation names', () => {
    expect([...HOST_OPERATIONS].sort()).toEqual(
      [
        'open_dialog',
        'save_dialog',
        'window_close',
        'window_is_maximized',
        'window_minimize',
        'window_start_dragging',
        'window_toggle_maximize',
      ].sort(),
    );
  });

  it.each([
    ['minimizeWindow', minimizeWindow, 'window_minimize'],
    ['toggleMaximizeWindow', toggleMaximizeWindow, 'window_toggle_maximize'],
    ['closeWindow', closeWindow, 'window_close'],
    ['isWindowMaximized', isWindowMaximized, 'window_is_maximized'],
    ['startDragging', startDragging, 'window_start_dragging'],
  ] as const)('%s posts to /__ipc/host/%s with an empty object', async (_label, call, op) => {
    fetchMock.mockResolvedValue(answer(200, 'null', 'application/json'));
    await call();
    expect(lastRequest().url).toBe(`/__ipc/host/${op}`);
    expect(lastRequest().init.method).toBe('POST');
    expect(lastRequest().init.body).toBe('{}');
  });

  it('reject with the host error string', async () => {
    fetchMock.mockResolvedValue(answer(500, '"no window"', 'application/json'));
    await expect(rejection(startDragging())).resolves.toBe('no window');
  });
});

describe('events', () => {
  function emit(target: object, name: unknown, payload?: unknown): void {
    (target as Record<string, (n: unknown, p: unknown) => void>)[EVENT_RECEIVER]!(name, payload);
  }

  it('delivers an event to every listener of its name and to no other', async () => {
    const target = {};
    installEventReceiver(target);
    const locked: unknown[] = [];
    const hotkey: unknown[] = [];
    const stopA = await listen('auto-lock', (e) => locked.push(['a', e.event, e.payload]));
    const stopB = await listen('auto-lock', (e) => locked.push(['b', e.payload]));
    const stopC = await listen('global-hotkey-triggered', (e) => hotkey.push(e.payload));

    emit(target, 'auto-lock', { reason: 1 });
    expect(locked).toEqual([
      ['a', 'auto-lock', { reason: 1 }],
      ['b', { reason: 1 }],
    ]);
    expect(hotkey).toEqual([]);

    stopA();
    stopA(); // a second call removes nothing else
    emit(target, 'auto-lock');
    expect(locked.at(-1)).toEqual(['b', undefined]);
    expect(locked).toHaveLength(3);
    stopB();
    stopC();
  });

  it('keeps delivering after one listener throws', async () => {
    const target = {};
    installEventReceiver(target);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: string[] = [];
    const stops = [
      await listen('session-locked', () => {
        throw new Error('boom');
      }),
      await listen('session-locked', (e) => seen.push(e.event)),
    ];
    emit(target, 'session-locked');
    expect(seen).toEqual(['session-locked']);
    expect(errors).toHaveBeenCalledOnce();
    stops.forEach((stop) => stop());
    errors.mockRestore();
  });

  it('treats the same function registered twice as two listeners', async () => {
    const target = {};
    installEventReceiver(target);
    let calls = 0;
    const handler = () => {
      calls += 1;
    };
    const stop1 = await listen('tray-lock-requested', handler);
    const stop2 = await listen('tray-lock-requested', handler);
    emit(target, 'tray-lock-requested');
    expect(calls).toBe(2);
    stop1();
    emit(target, 'tray-lock-requested');
    expect(calls).toBe(3);
    stop2();
    emit(target, 'tray-lock-requested');
    expect(calls).toBe(3);
  });

  it('ignores a call without a string name', () => {
    const target = {};
    installEventReceiver(target);
    expect(() => emit(target, 42, null)).not.toThrow();
  });
});
