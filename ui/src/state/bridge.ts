// The page's only road to the backend.
//
// Commands:   POST /__ipc/cmd/<name>  on the page's own origin, body = the argument object as JSON,
//             or the binary envelope when it carries byte arrays (see encodeArguments).
// Host ops:   POST /__ipc/host/<op>   (dialogs and window controls), always JSON.
// Answers:    200 + application/json          -> the parsed JSON value (an empty body is null)
//             200 + application/octet-stream  -> the raw bytes as a Uint8Array
//             any non-2xx                     -> the body is the error text as a JSON string; the
//                                                promise rejects with that string itself
// Events:     the host calls `window.__grixEmit(name, payload)` (payload: any JSON value or
//             undefined); every listener registered with `listen(name, ...)` receives it.
//
// Every rejection of this module is a string, never an Error: callers show the rejection's text
// to the user unchanged, so a wrapped Error would print as "Error: ..." instead of the backend's text.

import { errorText } from './errorText';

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
  body: string | Uint8Array<ArrayBuffer> | Blob;
  contentType: string;
}

const JSON_TYPE = 'application/json';

/** The backend's binary envelope: byte arguments travel as raw bytes beside the JSON part. */
export const ENVELOPE_TYPE = 'application/x-grix-envelope';
const ENVELOPE_MAGIC = 'GRIXENV1';
const MAX_FIELD_KEY_BYTES = 1024;

/** A value the backend reads as a byte array: sent raw in an envelope field when it is a top-level argument. */
export type ByteValue = Uint8Array | Uint8ClampedArray | ArrayBuffer | DataView | Blob;

function isByteValue(value: unknown): value is ByteValue {
  return (
    value instanceof Uint8Array ||
    value instanceof Uint8ClampedArray ||
    value instanceof ArrayBuffer ||
    value instanceof DataView ||
    (typeof Blob !== 'undefined' && value instanceof Blob)
  );
}

/**
 * JSON text of `value`. Byte arrays that are not sent raw (nested ones, other typed arrays) become
 * arrays of numbers, which the backend's byte arguments also accept.
 */
function jsonText(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) => {
    if (typeof Blob !== 'undefined' && item instanceof Blob) {
      throw 'A Blob can only be sent as a top-level argument';
    }
    if (item instanceof ArrayBuffer) return Array.from(new Uint8Array(item));
    if (item instanceof DataView) return Array.from(new Uint8Array(item.buffer, item.byteOffset, item.byteLength));
    if (ArrayBuffer.isView(item)) return Array.from(item as unknown as ArrayLike<number>);
    return item;
  });
}

function byteLength(value: ByteValue): number {
  return value instanceof Blob ? value.size : value.byteLength;
}

/** UTF-8 bytes of `text` (a fresh buffer of its own, never shared memory). */
function utf8(text: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(text) as Uint8Array<ArrayBuffer>;
}

const CHANGED_WHILE_READ = 'The file changed while it was being read';

/**
 * Reads a Blob's bytes into `buffer` at `offset` and gives the buffer back. A byte stream fills the
 * buffer in place (each read hands the memory over and back, so the buffer returned is a new object
 * over the same memory and `buffer` itself is detached); another stream's pieces are copied in
 * one by one. Either way no second whole copy of the file is made.
 */
async function readBlobInto(blob: Blob, buffer: ArrayBuffer, offset: number): Promise<ArrayBuffer> {
  const end = offset + blob.size;
  if (typeof blob.stream !== 'function') {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    if (bytes.length !== blob.size) throw CHANGED_WHILE_READ;
    new Uint8Array(buffer).set(bytes, offset);
    return buffer;
  }
  let byob: ReadableStreamBYOBReader | null = null;
  try {
    byob = blob.stream().getReader({ mode: 'byob' });
  } catch {
    // Not a byte stream here: pieces are copied below.
  }
  if (byob) {
    let at = offset;
    while (at < end) {
      const { done, value } = await byob.read(new Uint8Array(buffer, at, end - at));
      if (done || !value) break;
      buffer = value.buffer as ArrayBuffer;
      at += value.byteLength;
    }
    // One byte more would mean the file grew while it was read.
    const { done } = at === end ? await byob.read(new Uint8Array(1)) : { done: true };
    void byob.cancel().catch(() => {});
    if (at !== end || !done) throw CHANGED_WHILE_READ;
    return buffer;
  }
  const reader = blob.stream().getReader();
  const target = new Uint8Array(buffer);
  let at = offset;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (at + value.length > end) throw CHANGED_WHILE_READ;
    target.set(value, at);
    at += value.length;
  }
  if (at !== end) throw CHANGED_WHILE_READ;
  return buffer;
}

/**
 * Whether a request body may refer to a Blob: the browser then reads a dropped File from disk while
 * it sends it, and the page holds none of it. A page served over http(s) (the test host) may; the
 * desktop window's custom scheme cannot read such a body (its process crashes), so there the
 * envelope is one byte array.
 */
export function bodiesMayReferToBlobs(): boolean {
  const protocol = (globalThis as { location?: { protocol?: string } }).location?.protocol;
  return protocol === 'http:' || protocol === 'https:';
}

function bytesOf(value: Exclude<ByteValue, Blob>): Uint8Array {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  // A view on part of a larger buffer sends only its own bytes.
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

export interface EncodeOptions {
  /** Send the envelope as a Blob that refers to the given Blobs and Files (see bodiesMayReferToBlobs). */
  blobBody?: boolean;
}

/**
 * Decides how an argument object travels to the backend. Top-level byte arrays (a file's contents:
 * Uint8Array, ArrayBuffer, or a Blob/File) go as raw bytes in the backend's binary envelope, so a
 * 200 MB file costs 200 MB on the way and not a JSON text four times that. Without byte arrays the
 * body is plain JSON. Callers never see the encoding.
 *
 * Where the transport reads Blob bodies, the envelope is a Blob made of its header pieces and the
 * arguments' own Blobs and Files: nothing of a dropped file is read into the page. Elsewhere (the
 * desktop window) it is one byte array, with a File read straight into its place.
 *
 * Envelope layout (integers little endian): "GRIXENV1", the JSON part's length (4 bytes), the JSON
 * part (every other argument), then per byte argument: its key's length (2 bytes), the key (UTF-8),
 * the data's length (8 bytes), the data.
 */
export async function encodeArguments(
  args: CommandArgs,
  { blobBody = bodiesMayReferToBlobs() }: EncodeOptions = {},
): Promise<EncodedRequest> {
  const rest: CommandArgs = {};
  const fields: Array<[Uint8Array<ArrayBuffer>, ByteValue]> = [];
  for (const [key, value] of Object.entries(args)) {
    const keyBytes = utf8(key);
    if (isByteValue(value) && keyBytes.length >= 1 && keyBytes.length <= MAX_FIELD_KEY_BYTES) {
      fields.push([keyBytes, value]);
    } else {
      rest[key] = value;
    }
  }
  if (fields.length === 0) return { body: jsonText(args), contentType: JSON_TYPE };

  const json = utf8(jsonText(rest));
  const head = new Uint8Array(ENVELOPE_MAGIC.length + 4);
  head.set(utf8(ENVELOPE_MAGIC), 0);
  new DataView(head.buffer).setUint32(ENVELOPE_MAGIC.length, json.length, true);
  const fieldHead = (key: Uint8Array<ArrayBuffer>, length: number) => {
    const bytes = new Uint8Array(2 + key.length + 8);
    const view = new DataView(bytes.buffer);
    view.setUint16(0, key.length, true);
    bytes.set(key, 2);
    view.setBigUint64(2 + key.length, BigInt(length), true);
    return bytes;
  };

  if (blobBody) {
    const parts: BlobPart[] = [head, json];
    for (const [key, value] of fields) {
      parts.push(fieldHead(key, byteLength(value)));
      parts.push(value instanceof Blob ? value : (bytesOf(value).slice() as Uint8Array<ArrayBuffer>));
    }
    return { body: new Blob(parts), contentType: ENVELOPE_TYPE };
  }

  let size = head.length + json.length;
  for (const [key, value] of fields) size += 2 + key.length + 8 + byteLength(value);
  let buffer = new ArrayBuffer(size);
  const body = new Uint8Array(buffer);
  body.set(head, 0);
  body.set(json, head.length);
  let at = head.length + json.length;
  // Every header and small value first; the Files are then read into their places, each read handing
  // the buffer on (see readBlobInto).
  const files: Array<[Blob, number]> = [];
  for (const [key, value] of fields) {
    const header = fieldHead(key, byteLength(value));
    body.set(header, at);
    at += header.length;
    if (value instanceof Blob) files.push([value, at]);
    else body.set(bytesOf(value), at);
    at += byteLength(value);
  }
  for (const [file, offset] of files) buffer = await readBlobInto(file, buffer, offset);
  return { body: new Uint8Array(buffer), contentType: ENVELOPE_TYPE };
}

function mediaType(response: Response): string {
  const header = response.headers.get('content-type') ?? '';
  return (header.split(';')[0] ?? '').trim().toLowerCase();
}

/** The error text of a failed answer: its JSON string body, or the raw body when that is no JSON string. */
async function answerErrorText(response: Response): Promise<string> {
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
  if (!response.ok) throw await answerErrorText(response);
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

/** Per-call options of `invokeCommand`. */
export interface InvokeOptions {
  /** Aborting it drops the answer: the promise rejects (the backend still finishes the command). */
  signal?: AbortSignal;
}

async function post(
  path: string,
  request: () => EncodedRequest | Promise<EncodedRequest>,
  options: InvokeOptions = {},
): Promise<unknown> {
  try {
    let encoded: EncodedRequest | null = await request();
    const sent = fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': encoded.contentType },
      body: encoded.body,
      signal: options.signal,
    });
    // The browser keeps its own copy of a byte body from here on: the page's goes now, not when the
    // answer arrives (for a large file that is seconds of holding it twice).
    encoded = null;
    return await decodeAnswer(await sent);
  } catch (error) {
    throw errorText(error);
  }
}

/**
 * Runs backend command `name` with the camelCase argument object `args` (empty for commands without
 * arguments). Resolves with the decoded result; rejects with the command's error text (a string).
 * No retry, no time-out, no logging: each caller decides what the user sees.
 */
export function sendCommand<T = unknown>(
  name: string,
  args: CommandArgs = {},
  options: InvokeOptions = {},
): Promise<T> {
  return post(COMMAND_PREFIX + encodeURIComponent(name), () => encodeArguments(args), options) as Promise<T>;
}

/** Runs host operation `op`; same answers and rejections as sendCommand. Host operations read plain JSON only. */
export function invokeHost<T = unknown>(op: HostOperation, args: CommandArgs = {}): Promise<T> {
  return post(HOST_PREFIX + op, () => ({ body: jsonText(args), contentType: JSON_TYPE })) as Promise<T>;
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
