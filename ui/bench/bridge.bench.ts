// Large command bodies between Chromium and the test host, against curl and against a plain server.
//
// Three commands with bodies of about 10 MB: `load_search_index` answers a 10 MB JSON string (an index
// of 5,000 notes of 2 KB saved before), `save_search_index` sends one, `get_attachment` answers 10 MB
// of raw bytes. Each is timed in the same round
//   - by curl (a new connection, the body written to /dev/null): the loopback's and the host's part;
//   - from the page in Chromium with `fetch`, until the body is read (text or bytes), the answer's
//     JSON parsed apart;
//   - from a page of a plain Node.js server on loopback that answers or takes the same bytes at once:
//     what Chromium itself needs for such a body on this machine, whatever serves it.
// Printed: medians of the rounds, and Chromium's time over curl's and over the plain server's.
import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { encodeArguments } from '../src/state/bridge';
import { openApp, PASSWORD } from '../e2e/fixture';

const ROUNDS = 5;
const WORDS = 'vault note encrypted folder Grüße quick brown fox über the and of a "quoted" C:\\path naïve 😀'.split(' ');

/** An index text as the page saves it: 5,000 entries with 2 KB of body text each. */
function indexText(): string {
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const entries = [];
  for (let i = 0; i < 5000; i++) {
    let body = '';
    while (body.length < 2000) body += WORDS[Math.floor(random() * WORDS.length)] + ' ';
    entries.push({ id: crypto.randomUUID(), title: `Note ${i}`, body_text: body, tags: i % 3 ? [`tag${i % 50}`] : [] });
  }
  return JSON.stringify(entries);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** curl's time in ms for one POST of `data` (a file given as @path, or text) to `url`. */
function curl(url: string, data: string): number {
  const seconds = execFileSync(
    'curl',
    ['-s', '-o', '/dev/null', '-w', '%{time_total}', '-X', 'POST', '-H', 'Content-Type: application/json', '--data-binary', data, url],
    { encoding: 'utf8' },
  );
  return Number(seconds) * 1000;
}

/** A plain server that answers POST /answer with `answer` and takes any other POST whole, answering null. */
async function plainServer(answer: Buffer, type: string): Promise<{ server: Server; url: string }> {
  const server = createServer((request, response) => {
    if (request.method === 'GET') {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>plain</title>');
      return;
    }
    request.resume();
    request.on('end', () => {
      if (request.url === '/answer') response.writeHead(200, { 'Content-Type': type, 'Content-Length': answer.length }).end(answer);
      else response.writeHead(200, { 'Content-Type': 'application/json' }).end('null');
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no address');
  return { server, url: `http://127.0.0.1:${address.port}/` };
}

/** In the page: ms until the answer's body is read (as text or bytes), and ms to parse it as JSON. */
async function timeFetch(
  page: import('playwright-core').Page,
  path: string,
  body: string,
  as: 'text' | 'bytes',
): Promise<{ read: number; parse: number }> {
  return page.evaluate(
    async ([path, body, as]) => {
      const start = performance.now();
      const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
      if (!response.ok) throw new Error(`${path}: ${response.status}`);
      if (as === 'bytes') {
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (bytes.length === 0) throw new Error('empty answer');
        return { read: performance.now() - start, parse: 0 };
      }
      const text = await response.text();
      const read = performance.now() - start;
      JSON.parse(text);
      return { read, parse: performance.now() - start - read };
    },
    [path, body, as] as const,
  );
}

it('large command bodies between Chromium and the test host', async () => {
  const app = await openApp();
  const work = mkdtempSync(join(tmpdir(), 'grix-bridge-bench-'));
  const plain: Server[] = [];
  try {
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    const index = indexText();
    const saveBody = JSON.stringify({ data: index });
    writeFileSync(join(work, 'save.json'), saveBody);
    await app.command('save_search_index', { data: index });
    const file = new Uint8Array(10 * 1024 * 1024).map((_, i) => (i * 2654435761) >>> 24);
    const attach = await encodeArguments({ name: 'ten.bin', mimeType: 'application/octet-stream', data: file });
    const attached = await fetch(new URL('/__ipc/cmd/attach_file_bytes', app.host.url), {
      method: 'POST',
      headers: { 'Content-Type': attach.contentType },
      body: attach.body,
    });
    const fileId = ((await attached.json()) as { id: string }).id;
    const getBody = JSON.stringify({ fileId });

    // The plain server answers exactly what the host answers.
    const loaded = Buffer.from(await (await fetch(new URL('/__ipc/cmd/load_search_index', app.host.url), { method: 'POST', body: '{}' })).arrayBuffer());
    const jsonServer = await plainServer(loaded, 'application/json');
    const bytesServer = await plainServer(Buffer.from(file), 'application/octet-stream');
    plain.push(jsonServer.server, bytesServer.server);
    const plainJsonPage = await app.context.newPage();
    await plainJsonPage.goto(jsonServer.url);
    const plainBytesPage = await app.context.newPage();
    await plainBytesPage.goto(bytesServer.url);

    const cmd = (name: string) => new URL(`/__ipc/cmd/${name}`, app.host.url).href;
    const figures: Record<string, number[]> = {};
    const add = (key: string, value: number) => (figures[key] ??= []).push(value);
    for (let round = 0; round < ROUNDS; round++) {
      add('load curl', curl(cmd('load_search_index'), '{}'));
      const load = await timeFetch(app.page, '/__ipc/cmd/load_search_index', '{}', 'text');
      add('load chromium', load.read);
      add('load chromium JSON.parse', load.parse);
      add('load chromium plain', (await timeFetch(plainJsonPage, '/answer', '{}', 'text')).read);

      add('save curl', curl(cmd('save_search_index'), `@${join(work, 'save.json')}`));
      add('save chromium', (await timeFetch(app.page, '/__ipc/cmd/save_search_index', saveBody, 'text')).read);
      add('save chromium plain', (await timeFetch(plainJsonPage, '/upload', saveBody, 'text')).read);

      add('get_attachment curl', curl(cmd('get_attachment'), getBody));
      add('get_attachment chromium', (await timeFetch(app.page, '/__ipc/cmd/get_attachment', getBody, 'bytes')).read);
      add('get_attachment chromium plain', (await timeFetch(plainBytesPage, '/answer', '{}', 'bytes')).read);
    }
    const m = (key: string) => median(figures[key]!);
    console.log(`bridge bodies (${(loaded.length / 1e6).toFixed(1)} MB answer, ${(Buffer.byteLength(saveBody) / 1e6).toFixed(1)} MB save body, 10.5 MB file), medians of ${ROUNDS} rounds:`);
    for (const key of Object.keys(figures)) console.log(`  ${key.padEnd(32)} ${m(key).toFixed(0).padStart(6)} ms   (${figures[key]!.map((v) => v.toFixed(0)).join(', ')})`);
    for (const name of ['load', 'save', 'get_attachment']) {
      console.log(
        `  ${name}: Chromium ${(m(`${name} chromium`) / m(`${name} curl`)).toFixed(1)}x curl (goal: at most 1.5x), ` +
          `${(m(`${name} chromium`) / m(`${name} chromium plain`)).toFixed(1)}x Chromium against the plain server`,
      );
    }
  } finally {
    for (const server of plain) server.close();
    rmSync(work, { recursive: true, force: true });
    await app.close();
  }
});
