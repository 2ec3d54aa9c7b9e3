// The page's bridge against the real backend: file contents sent by the page's own encoder reach the
// vault byte for byte and come back as bytes. Runs when GRIX_TESTHOST_URL names a running test host
// (CTest starts one through tests/page/with_testhost.py; a plain `npm test` has no backend).

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { sendCommand as invokeCommand } from './bridge';
import type { Attachment } from './records';

const baseUrl: string | undefined = import.meta.env.GRIX_TESTHOST_URL;

function pattern(size: number): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => (i * 31 + (i >> 8)) & 0xff);
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

describe.skipIf(!baseUrl)('bridge through the test host', () => {
  beforeAll(async () => {
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', (path: string, init?: RequestInit) => realFetch(new URL(path, baseUrl), init));
    await invokeCommand('create_vault', { password: 'bridge-test-password' });
    await invokeCommand('unlock_vault', { password: 'bridge-test-password' });
  }, 60_000);

  afterAll(() => {
    vi.unstubAllGlobals();
  });

  it.each([0, 1, 65_538, 3 * 1024 * 1024 + 5])('stores %d bytes sent raw and reads them back unchanged', async (size) => {
    const data = pattern(size);
    const stored = await invokeCommand<Attachment>('attach_file_bytes', {
      name: `Ünïcode ${size}.bin`,
      mimeType: 'application/octet-stream',
      data,
      folderId: null,
    });
    expect(stored).toMatchObject({ name: `Ünïcode ${size}.bin`, size_plaintext: size, folder_id: null, tags: [] });
    const back = await invokeCommand<Uint8Array>('get_attachment', { fileId: stored.id });
    expect(back).toBeInstanceOf(Uint8Array);
    expect(back.length).toBe(size);
    expect(sameBytes(back, data)).toBe(true);
  });

  it.each([
    ['read into one byte array (the window\'s own scheme)', 'grix:'],
    ['sent as a Blob that refers to it (a page over http)', 'http:'],
  ])('stores a dropped File %s', async (_form, protocol) => {
    vi.stubGlobal('location', { protocol });
    try {
      const content = pattern(200_001);
      const file = new File([content as Uint8Array<ArrayBuffer>], 'scan.pdf', { type: 'application/pdf' });
      const stored = await invokeCommand<Attachment>('attach_file_bytes', {
        name: file.name,
        mimeType: file.type,
        data: file,
        folderId: null,
      });
      expect(stored.size_plaintext).toBe(200_001);
      const back = await invokeCommand<Uint8Array>('get_attachment', { fileId: stored.id });
      expect(sameBytes(back, content)).toBe(true);
    } finally {
      vi.stubGlobal('location', undefined);
    }
  });

  it("refuses a byte argument in place of a text with the backend's own text", async () => {
    await expect(
      invokeCommand('attach_file_bytes', { name: new Uint8Array([1]), mimeType: '', data: new Uint8Array([1]) }),
    ).rejects.toMatch(/^invalid args `name` for command `attach_file_bytes`/);
  });
});
