// One test's world: its own grix-testhost (a real backend with a vault under a temporary HOME) and its
// own Chromium. The page is watched for what must never happen: console errors, uncaught errors,
// content-security-policy violations and requests to any other origin; `close()` fails the test on
// any of them.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { allow } from './slowdown';

export { allow } from './slowdown';

const ROOT = resolve(import.meta.dirname, '..', '..');
export const TESTHOST = process.env.GRIX_TESTHOST ?? join(ROOT, 'build-test', 'grix-testhost');
const CHROMIUM = process.env.GRIX_CHROMIUM ?? '/usr/bin/chromium';
export const SHOTS = process.env.GRIX_E2E_SHOTS; // a folder for screenshots, when set

export const PASSWORD = 'correct horse battery';

export interface Host {
  url: string;
  home: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

export async function startHost(home = mkdtempSync(join(tmpdir(), 'grix-e2e-'))): Promise<Host> {
  mkdirSync(home, { recursive: true });
  const child = spawn(TESTHOST, [], {
    env: { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((done, fail) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => done(line.trim()));
    child.once('exit', (code) => fail(new Error(`grix-testhost exited with ${code} before printing its address`)));
    // A host that cannot start at all (missing, not executable) emits no exit: without this the test
    // would wait for its address until it timed out.
    child.once('error', (error) => fail(new Error(`grix-testhost did not start: ${error.message}`)));
  });
  return {
    url,
    home,
    process: child,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export interface App {
  host: Host;
  context: BrowserContext;
  page: Page;
  /** What the page did wrong so far (console errors, page errors, policy violations, foreign requests). */
  problems: string[];
  /** Runs a backend command from the page's origin, as the page would. */
  command<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  trigger(what: 'session-lock' | 'tray-lock' | 'global-shortcut'): Promise<void>;
  advanceClock(seconds: number): Promise<void>;
  /** The answers the next open and save dialogs give, in order (a path, a list of paths, or null). */
  queueDialogs(answers: (string | string[] | null)[]): Promise<void>;
  /** The host operations the page asked for so far, with their options. */
  hostLog(): Promise<{ op: string; body: unknown }[]>;
  shot(name: string): Promise<void>;
  /** Messages the test expects on the console as errors (for instance a save after an auto-lock). */
  allowConsoleError(pattern: RegExp): void;
  close(): Promise<void>;
}

export async function openApp(options: { host?: Host } = {}): Promise<App> {
  const host = options.host ?? (await startHost());
  const profile = mkdtempSync(join(tmpdir(), 'grix-chromium-'));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 1200, height: 800 },
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  } catch (error) {
    if (!options.host) await host.stop();
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  // Every wait for the screen (a locator's waitFor, a click waiting for its element) allows what a
  // slow machine needs; each ends as soon as the screen shows what it waits for.
  context.setDefaultTimeout(allow(30_000));
  const origin = new URL(host.url).origin;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  const problems: string[] = [];
  const allowed: RegExp[] = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const text = message.text();
    // The engine reports every non-2xx answer on the console; a command's rejection is such an
    // answer and reaches the page as a value, which the page handles and shows itself.
    if (text.startsWith('Failed to load resource') && new URL(message.location().url || host.url).pathname.startsWith('/__ipc/cmd/')) return;
    if (!allowed.some((pattern) => pattern.test(text))) problems.push(`console error: ${text}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('data:') && !url.startsWith('blob:')) {
      problems.push(`request to another origin: ${url}`);
    }
  });
  await page.exposeFunction('__grixReportViolation', (text: string) => problems.push(`policy violation: ${text}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      (window as unknown as { __grixReportViolation: (t: string) => void }).__grixReportViolation(
        `${event.violatedDirective} ${event.blockedURI}`,
      );
    });
  });
  await page.goto(host.url);

  const post = async (path: string, body: unknown) => {
    const { status, text } = await hostRequest(new URL(path, host.url), 'POST', JSON.stringify(body));
    if (status < 200 || status > 299) throw new Error(`${path}: ${status} ${text}`);
    return text === '' ? null : JSON.parse(text);
  };

  return {
    host,
    context,
    page,
    problems,
    command: (name, args = {}) => post(`/__ipc/cmd/${name}`, args),
    trigger: async (what) => void (await post(`/__test/trigger/${what}`, null)),
    advanceClock: async (seconds) => void (await post('/__test/advance-clock', { seconds })),
    queueDialogs: async (answers) => void (await post('/__test/dialog-queue', answers)),
    hostLog: async () => JSON.parse((await hostRequest(new URL('/__test/host-log', host.url), 'GET')).text) as { op: string; body: unknown }[],
    async shot(name) {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, `${name}.png`) });
    },
    allowConsoleError: (pattern) => void allowed.push(pattern),
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      if (!options.host) await host.stop();
      if (problems.length > 0) throw new Error(`the page misbehaved:\n${problems.join('\n')}`);
    },
  };
}

/**
 * Waits until the screen is at rest: two frames drawn, then every finite transition and animation
 * on the page ended (entrances, fades, a panel sliding out). Endless ones (the starfield, a spinner)
 * are left running. Used before a picture or a check of the layout instead of a fixed pause.
 */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(async (limit) => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const deadline = performance.now() + limit;
    while (performance.now() < deadline) {
      const running = document
        .getAnimations()
        .filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
      if (running.length === 0) return;
      await Promise.race([
        Promise.all(running.map((a) => a.finished.catch(() => undefined))),
        new Promise((done) => setTimeout(done, Math.max(0, deadline - performance.now()))),
      ]);
      // The frame after an animation ends may start the next one (an entrance after a fade).
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    }
  }, allow(10_000));
}

/** Creates the vault through the page and dismisses the recovery phrase; returns the 24 words. */
export async function createVault(app: App, password = PASSWORD): Promise<string[]> {
  const { page } = app;
  await page.getByLabel('New password').fill(password);
  await page.getByLabel('Confirm password').fill(password);
  await page.getByRole('button', { name: 'Create Vault' }).click();
  const dialog = page.getByRole('dialog', { name: 'Recovery Key' });
  await dialog.waitFor();
  const words = (await dialog.getByRole('list', { name: 'Recovery words' }).locator('.word').allTextContents()).map((w) => w.trim());
  await dialog.getByRole('checkbox').check();
  await dialog.getByRole('button', { name: 'Continue' }).click();
  await dialog.waitFor({ state: 'detached' });
  return words;
}

export async function unlockWith(app: App, password = PASSWORD): Promise<void> {
  await app.page.getByLabel('Password', { exact: true }).fill(password);
  await app.page.getByRole('button', { name: 'Unlock Vault' }).click();
  await app.page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor();
}

export async function lockFromPage(app: App): Promise<void> {
  await app.page.getByRole('button', { name: 'Lock vault', exact: true }).click();
  await app.page.getByRole('button', { name: 'Unlock Vault' }).waitFor();
}

/** A note body of the editor's form holding one paragraph per text. */
export function body(...paragraphs: string[]): string {
  return JSON.stringify({ type: 'doc', content: paragraphs.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) });
}

/**
 * One request to the test host on a connection of its own. A kept-alive connection can be closed by
 * the host as idle just as the next request goes out on it, which on a slow machine failed a journey
 * with "other side closed"; a fresh connection per request leaves no such moment.
 */
function hostRequest(url: URL, method: 'GET' | 'POST', body?: string): Promise<{ status: number; text: string }> {
  return new Promise((done, fail) => {
    const headers = body === undefined ? {} : { 'Content-Type': 'text/plain;charset=UTF-8', 'Content-Length': Buffer.byteLength(body) };
    const outgoing = request(url, { method, agent: false, headers }, (response) => {
      const chunks: Buffer[] = [];
      response.on('data', (chunk: Buffer) => chunks.push(chunk));
      response.on('end', () => done({ status: response.statusCode ?? 0, text: Buffer.concat(chunks).toString('utf8') }));
      response.on('error', fail);
    });
    outgoing.on('error', fail);
    outgoing.end(body);
  });
}
