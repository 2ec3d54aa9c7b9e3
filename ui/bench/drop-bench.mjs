// A drop of one large file (200 MB unless GRIX_BENCH_DROP_MB says otherwise) onto the files page, in
// Chromium against the test host: time from the drop to the file's card, and the peak memory of the
// page's process and of the backend while the bytes travel (goal: together below 4x the file).
//
// Chromium is driven over its DevTools socket with only the Runtime and DOM domains: a driver that
// watches the network (as playwright does) copies every request body into its own messages, which
// for a 200 MB upload costs more than the page itself and breaks the driver.
//
// Run: GRIX_TESTHOST=... node --experimental-websocket bench/drop-bench.mjs
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const ROOT = resolve(import.meta.dirname, '..', '..');
const TESTHOST = process.env.GRIX_TESTHOST ?? join(ROOT, 'build-test', 'grix-testhost');
const CHROMIUM = process.env.GRIX_CHROMIUM ?? '/usr/bin/chromium';
const DROP_MB = Number(process.env.GRIX_BENCH_DROP_MB ?? 200);
const PASSWORD = 'correct horse battery';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mb = (bytes) => `${(bytes / 1048576).toFixed(0)} MB`;

function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0) * 1024;
    return { rss: field('VmRSS'), peak: field('VmHWM') };
  } catch {
    return { rss: 0, peak: 0 };
  }
}

function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
  } catch {
    // gone
  }
}

/** Chromium's renderer processes below `root`. */
function renderersBelow(root) {
  const found = [];
  const walk = (pid) => {
    let children = '';
    try {
      children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8');
    } catch {
      return;
    }
    for (const child of children.trim().split(/\s+/).filter(Boolean).map(Number)) {
      let cmdline = '';
      try {
        cmdline = readFileSync(`/proc/${child}/cmdline`, 'utf8');
      } catch {
        // gone
      }
      if (cmdline.includes('--type=renderer')) found.push(child);
      walk(child);
    }
  };
  walk(root);
  return found;
}

async function command(base, name, args = {}) {
  const response = await fetch(new URL(`/__ipc/cmd/${name}`, base), { method: 'POST', body: JSON.stringify(args) });
  const text = await response.text();
  if (!response.ok) throw new Error(`${name}: ${text}`);
  return text === '' ? null : JSON.parse(text);
}

/** A minimal DevTools client: numbered calls, answers matched by id. */
async function devtools(url) {
  const socket = new WebSocket(url);
  await new Promise((done, fail) => {
    socket.onopen = done;
    socket.onerror = fail;
  });
  let next = 0;
  const waiting = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const entry = waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id);
    if (message.error) entry.fail(new Error(message.error.message));
    else entry.done(message.result);
  };
  const send = (method, params = {}) =>
    new Promise((done, fail) => {
      next += 1;
      waiting.set(next, { done, fail });
      socket.send(JSON.stringify({ id: next, method, params }));
    });
  const evaluate = async (expression) => {
    const result = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? 'evaluation failed');
    return result.result.value;
  };
  return { send, evaluate, close: () => socket.close() };
}

async function until(what, check, timeoutMs = 300_000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

const home = mkdtempSync(join(tmpdir(), 'grix-drop-home-'));
const profile = mkdtempSync(join(tmpdir(), 'grix-drop-chromium-'));
const scratch = mkdtempSync(join(tmpdir(), 'grix-drop-file-'));
const host = spawn(TESTHOST, [], {
  // Without the sanitizer's quarantine the backend's figures show what the code holds.
  env: { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let browser = null;
try {
  const base = await new Promise((done, fail) => {
    createInterface({ input: host.stdout }).once('line', (line) => done(line.trim()));
    host.once('exit', (code) => fail(new Error(`grix-testhost exited with ${code}`)));
  });
  await command(base, 'create_vault', { password: PASSWORD });
  await command(base, 'lock_vault');

  const path = join(scratch, 'big.bin');
  const chunk = Buffer.alloc(1048576);
  for (let i = 0; i < chunk.length; i += 4) chunk.writeUInt32LE((i * 2654435761) >>> 0, i);
  writeFileSync(path, Buffer.concat(Array.from({ length: DROP_MB }, () => chunk)));

  browser = spawn(CHROMIUM, [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--window-size=1200,800', base,
  ], { stdio: 'ignore' });
  const portFile = join(profile, 'DevToolsActivePort');
  await until('the DevTools port', () => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'), 30_000);
  const port = readFileSync(portFile, 'utf8').split('\n')[0];
  let target = null;
  await until('the page', async () => {
    const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    target = list.find((t) => t.type === 'page' && t.url.startsWith(base));
    return target !== null && target !== undefined;
  }, 30_000);
  const cdp = await devtools(target.webSocketDebuggerUrl);
  await cdp.send('Runtime.enable');

  // Unlock through the page, open the files page.
  await until('the unlock screen', () => cdp.evaluate(`!!document.querySelector('input[type=password]')`), 60_000);
  await cdp.evaluate(`(() => {
    const field = document.querySelector('input[type=password]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, ${JSON.stringify(PASSWORD)});
    field.dispatchEvent(new Event('input', { bubbles: true }));
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock Vault').click();
  })()`);
  await until('the workspace', () => cdp.evaluate(`!!document.querySelector('button[aria-label="Files"]')`), 120_000);
  await cdp.evaluate(`document.querySelector('button[aria-label="Files"]').click()`);
  await until('the files page', () => cdp.evaluate(`!!document.querySelector('[aria-label="Files page"] .content')`), 30_000);

  // The file as the browser reads it from disk, as for a file dragged in from the desktop.
  await cdp.evaluate(`(() => { const i = document.createElement('input'); i.type = 'file'; i.id = 'bench-file'; i.hidden = true; document.body.append(i); })()`);
  await cdp.send('DOM.enable');
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#bench-file' });
  await cdp.send('DOM.setFileInputFiles', { nodeId, files: [path] });
  await cdp.send('DOM.disable');
  await cdp.send('HeapProfiler.collectGarbage');
  await sleep(1000);

  const renderers = renderersBelow(browser.pid);
  const pageBefore = renderers.reduce((s, pid) => s + memoryOf(pid).rss, 0);
  const backendBefore = memoryOf(host.pid).rss;
  for (const pid of [...renderers, host.pid]) resetPeak(pid);

  const start = Date.now();
  await cdp.evaluate(`(() => {
    const file = document.getElementById('bench-file').files[0];
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const target = document.querySelector('[aria-label="Files page"] .content');
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  })()`);
  await until('the card', () => cdp.evaluate(`!!document.querySelector('[aria-label="Open big.bin"]')`));
  const toCard = Date.now() - start;

  const pagePeak = renderers.reduce((s, pid) => s + memoryOf(pid).peak, 0);
  const backendPeak = memoryOf(host.pid).peak;
  const size = DROP_MB * 1048576;
  const growth = pagePeak - pageBefore + (backendPeak - backendBefore);
  const stored = await command(base, 'list_all_attachments');
  if (stored.length !== 1 || stored[0].size_plaintext !== size) throw new Error(`the file was not stored whole: ${JSON.stringify(stored)}`);
  console.log(
    `drop of one ${DROP_MB} MB file: card after ${toCard} ms; peak memory growth: page ${mb(pagePeak - pageBefore)} ` +
      `(peak ${mb(pagePeak)}), backend ${mb(backendPeak - backendBefore)} (peak ${mb(backendPeak)}); ` +
      `together ${(growth / size).toFixed(2)}x the file (goal < 4x)`,
  );
  cdp.close();
} finally {
  browser?.kill('SIGTERM');
  host.kill('SIGTERM');
  await sleep(500);
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
  rmSync(scratch, { recursive: true, force: true });
}
