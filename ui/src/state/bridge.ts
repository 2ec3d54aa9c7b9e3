// The page's only road to the backend.
//
// Commands:   POST /__ipc/cmd/<name>  on the page's own origin, body = the argument object.
// Host ops:   POST /__ipc/host/<op>   (dialogs and window controls), same encoding.
// Answers:    200 + application/json          -> the parsed JSON value (an empty body is null)
//             200 + application/octet-stream  -> the raw bytes as a Uint8Array
//             any non-2xx                     -> the body is the error text as a JSON string; the
//                                                promise rejects with that string itself
// Events:     the host calls `window.__grixEmit(name, payload)` (payload: any JSON value or
//             undefined); every listener registered with `listen(name, ...)` receives it.
//
// Every rejection of this module is a string, never an Error: callers show the rejection's text
// to the user unchanged, so a wrapped Error would print as "Error: ..." instead of the backend's text.

export type CommandArgs = Record<string, unknown>;

const COMMAND_PREFIX = '/__ipc/cmd/';
const HOST_PREFIX = '/__ipc/host/';

/**
 * The host operations the backend exposes besides the commands; nothing else is reachable. The
 * names are the host's own (src/ipc/host_ops.h), byte for byte.
 */
export const HOST_OPERATIONS = [
  'open_dialog',
  'save_dialog',
  'window_minimize',
  'window_toggle_maximize',
  'window_close',
  'window_is_maximized',
  'window_start_dragging',
] as const;
export type HostOperation = (typeof HOST_OPERATIONS)[number];

/** The request body and its type for one call. */
export interface EncodedRequest {
  body: string;
  contentType: string;
}

/**
 * Decides how an argument object travels to the backend. Plain JSON always works, so it is the
 * only form sent today; byte arrays (Uint8Array, other typed arrays, ArrayBuffer) become JSON
 * number arrays, which is what the backend's byte arguments accept. A binary envelope for large
 * byte arrays belongs here, and only here: callers never see the encoding.
 */
export function encodeArguments(args: CommandArgs): EncodedRequest {
  const body = JSON.stringify(args, (_key, value: unknown) => {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
      return Array.from(value as unknown as ArrayLike<number>);
    }
    return value;
  });
  return { body, contentType: 'application/json' };
}

/** The text of anything thrown, so that every rejection of the bridge is a plain string. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function mediaType(response: Response): string {
  const header = response.headers.get('content-type') ?? '';
  return (header.split(';')[0] ?? '').trim().toLowerCase();
}

/** The error text of a failed answer: its JSON string body, or the raw body when that is no JSON string. */
async function failureText(response: Response): Promise<string> {
  const text = await response.text();
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'string') return parsed;
  } catch {
    // Not JSON: fall through to the raw text, which is still the best description we have.
  }
  if (text !== '') return text;
  return `Request failed with status ${response.status}`;
}

async function decodeAnswer(response: Response): Promise<unknown> {
  if (!response.ok) throw await failureText(response);
  if (mediaType(response) === 'application/octet-stream') {
    return new Uint8Array(await response.arrayBuffer());
  }
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch (error) {
    throw `Malformed answer from the backend: ${errorText(error)}`;
  }
}

async function post(path: string, args: CommandArgs): Promise<unknown> {
  try {
    const { body, contentType } = encodeArguments(args);
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': contentType },
      body,
    });
    return await decodeAnswer(response);
  } catch (error) {
    throw errorText(error);
  }
}

/**
 * Runs backend command `name` with the camelCase argument object `args` (empty for commands without
 * arguments). Resolves with the decoded result; rejects with the command's error text (a string).
 * No retry, no time-out, no logging: each caller decides what the user sees.
 */
export function sendCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  return post(COMMAND_PREFIX + encodeURIComponent(name), args) as Promise<T>;
}

/** Runs host operation `op`; same answers and rejections as sendCommand. */
export function invokeHost<T = unknown>(op: HostOperation, args: CommandArgs = {}): Promise<T> {
  return post(HOST_PREFIX + op, args) as Promise<T>;
}

// ---- dialogs and window --------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  /** Allow choosing several files; the result is then a list. */
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export interface SaveDialogOptions {
  /** Proposed file name or path. */
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

/** The native open dialog (files only). Resolves with the chosen path(s), or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeHost('open_dialog', { ...options });
}

/** The native save dialog. Resolves with the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeHost('save_dialog', { ...options });
}

export function minimizeWindow(): Promise<void> {
  return invokeHost('window_minimize');
}

export function toggleMaximizeWindow(): Promise<void> {
  return invokeHost('window_toggle_maximize');
}

export function closeWindow(): Promise<void> {
  return invokeHost('window_close');
}

export function isWindowMaximized(): Promise<boolean> {
  return invokeHost('window_is_maximized');
}

/** Starts a window move under the pointer; call from the title bar's primary-button press. */
export function startDragging(): Promise<void> {
  return invokeHost('window_start_dragging');
}

// ---- events --------------------------------------------------------------------------------

export interface BackendEvent<P = unknown> {
  event: string;
  payload: P;
}

export type EventHandler<P = unknown> = (event: BackendEvent<P>) => void;

/** Keeps the listeners of each event name and delivers events to them. */
export class EventHub {
  private readonly listeners = new Map<string, Set<EventHandler>>();

  /** Adds `handler` for `name`; returns the function that removes it again. */
  add(name: string, handler: EventHandler): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    // A wrapper per registration, so that the same function registered twice is two listeners
    // and each unsubscribe removes exactly its own one.
    const entry: EventHandler = (event) => handler(event);
    set.add(entry);
    return () => {
      const current = this.listeners.get(name);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) this.listeners.delete(name);
    };
  }

  /**
   * Delivers one event to every listener of `name`, in registration order. A listener that throws
   * is reported on the console and does not keep the others from running.
   */
  emit(name: string, payload: unknown): void {
    const set = this.listeners.get(name);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event: name, payload });
      } catch (error) {
        console.error(`Listener of "${name}" failed:`, error);
      }
    }
  }
}

const hub = new EventHub();

/** Subscribes to a backend event; resolves with the unsubscribe function. */
export function listen<P = unknown>(name: string, handler: EventHandler<P>): Promise<() => void> {
  return Promise.resolve(hub.add(name, handler as EventHandler));
}

/** The name of the page-side function the host calls to deliver an event. */
export const EVENT_RECEIVER = '__grixEmit';

/** Makes `target.__grixEmit(name, payload)` deliver events to the listeners of this page. */
export function installEventReceiver(target: object = globalThis): void {
  Object.defineProperty(target, EVENT_RECEIVER, {
    value: (name: unknown, payload: unknown) => {
      if (typeof name === 'string') hub.emit(name, payload);
    },
    configurable: true,
    enumerable: false,
    writable: false,
  });
}

/** The four events the backend sends, each without payload. */
export const BACKEND_EVENTS = ['session-locked', 'auto-lock', 'tray-lock-requested', 'global-hotkey-triggered'] as const;
export type BackendEventName = (typeof BACKEND_EVENTS)[number];

/** Where a host that cannot call into the page (the HTTP test host) streams its events instead. */
export const EVENT_STREAM_PATH = '/__ipc/events';

/**
 * Connects the page to the host's events. The desktop window calls `__grixEmit` itself; a page served
 * over http (the test host on 127.0.0.1) receives them as server-sent events on its own origin.
 */
export function connectBackendEvents(target: Window & typeof globalThis = window): void {
  installEventReceiver(target);
  const protocol = target.location?.protocol;
  if ((protocol !== 'http:' && protocol !== 'https:') || typeof target.EventSource !== 'function') return;
  const source = new target.EventSource(EVENT_STREAM_PATH);
  for (const name of BACKEND_EVENTS) {
    source.addEventListener(name, () => hub.emit(name, null));
  }
}
