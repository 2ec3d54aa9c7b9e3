// A page in Debian's Chromium driven over its DevTools socket with the Runtime domain alone, for the
// benchmarks that measure the page's memory. A driver that watches the network (as playwright does)
// makes the page keep a copy of every response body for it, which for thousands of file reads is
// more than the page itself holds. Needs a global WebSocket (Node.js 22, or 20 with
// --experimental-websocket, which vitest.bench.config.ts passes).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const CHROMIUM = process.env.GRIX_CHROMIUM ?? '/usr/bin/chromium';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what: string, check: () => Promise<boolean> | boolean, timeoutMs: number): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export interface CdpPage {
  /** Runs `expression` in the page (promises awaited) and gives its value. */
  evaluate<T = unknown>(expression: string): Promise<T>;
  /** Polls `expression` until it is truthy. */
  waitFor(what: string, expression: string, timeoutMs?: number): Promise<void>;
  /** Any DevTools call. */
  send<T = unknown>(method: string, params?: Record<string, unknown>): Promise<T>;
  /** Calls `listener` with the parameters of every `method` event from now on. */
  on(method: string, listener: (params: Record<string, unknown>) => void): void;
  close(): Promise<void>;
}

/** Starts Chromium at `url` (1200 x 800, headless) and connects to its page. */
export async function openCdpPage(url: string): Promise<CdpPage> {
  const profile = mkdtempSync(join(tmpdir(), 'grix-bench-chromium-'));
  const browser: ChildProcess = spawn(
    CHROMIUM,
    [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--remote-debugging-port=0',
      `--user-data-dir=${profile}`,
      '--window-size=1200,800',
      url,
    ],
    { stdio: 'ignore' },
  );
  const portFile = join(profile, 'DevToolsActivePort');
  await until('the DevTools port', () => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'), 30_000);
  const port = readFileSync(portFile, 'utf8').split('\n')[0];
  let socketUrl = '';
  await until(
    'the page',
    async () => {
      const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as Array<{ type: string; url: string; webSocketDebuggerUrl: string }>;
      socketUrl = targets.find((t) => t.type === 'page' && t.url.startsWith(url))?.webSocketDebuggerUrl ?? '';
      return socketUrl !== '';
    },
    30_000,
  );
  const socket = new WebSocket(socketUrl);
  await new Promise((done, fail) => {
    socket.onopen = done;
    socket.onerror = fail;
  });
  let next = 0;
  const waiting = new Map<number, { done: (value: unknown) => void; fail: (error: Error) => void }>();
  const listeners = new Map<string, Array<(params: Record<string, unknown>) => void>>();
  socket.onmessage = (event) => {
    const message = JSON.parse(String(event.data)) as {
      id?: number;
      method?: string;
      params?: Record<string, unknown>;
      error?: { message: string };
      result?: unknown;
    };
    if (message.method) for (const listener of listeners.get(message.method) ?? []) listener(message.params ?? {});
    const entry = message.id === undefined ? undefined : waiting.get(message.id);
    if (!entry) return;
    waiting.delete(message.id!);
    if (message.error) entry.fail(new Error(message.error.message));
    else entry.done(message.result);
  };
  const send = <T>(method: string, params: Record<string, unknown> = {}) =>
    new Promise<T>((done, fail) => {
      next += 1;
      waiting.set(next, { done: done as (value: unknown) => void, fail });
      socket.send(JSON.stringify({ id: next, method, params }));
    });
  const evaluate = async <T>(expression: string): Promise<T> => {
    const result = await send<{ result: { value: T }; exceptionDetails?: { exception?: { description?: string } } }>(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
    );
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? 'evaluation failed');
    return result.result.value;
  };
  return {
    evaluate,
    send,
    on: (method, listener) => listeners.set(method, [...(listeners.get(method) ?? []), listener]),
    waitFor: (what, expression, timeoutMs = 120_000) => until(what, async () => Boolean(await evaluate(expression)), timeoutMs),
    async close() {
      socket.close();
      const exited = new Promise((resolve) => browser.once('exit', resolve));
      browser.kill('SIGTERM');
      if ((await Promise.race([exited.then(() => true), sleep(10_000).then(() => false)])) === false) {
        browser.kill('SIGKILL');
        await exited;
      }
      // Its helper processes may still write into the profile for a moment after it has ended.
      await until(
        'the browser profile to be removed',
        () => {
          try {
            rmSync(profile, { recursive: true, force: true });
            return true;
          } catch {
            return false;
          }
        },
        30_000,
      );
    },
  };
}
