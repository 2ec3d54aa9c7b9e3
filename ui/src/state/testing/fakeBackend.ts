// A stand-in for the backend in unit tests: each command answers from a handler the test gives, and
// every call is recorded. Install with `vi.mock('../bridge', ...)` through `bridgeMock`.
import { vi } from 'vitest';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBackend {
  /** Every call in order, with the abort signal its caller gave, if any. */
  calls: { name: string; args: Record<string, unknown>; signal?: AbortSignal }[];
  handlers: Map<string, Handler>;
  on(name: string, handler: Handler): void;
  callsOf(name: string): Record<string, unknown>[];
  reset(): void;
}

export function createFakeBackend(): FakeBackend {
  const fake: FakeBackend = {
    calls: [],
    handlers: new Map(),
    on(name, handler) {
      fake.handlers.set(name, handler);
    },
    callsOf(name) {
      return fake.calls.filter((c) => c.name === name).map((c) => c.args);
    },
    reset() {
      fake.calls = [];
      fake.handlers.clear();
    },
  };
  return fake;
}

/** The bridge's `sendCommand` answered by `fake`: a handler's throw becomes the rejection text. */
export function fakeSendCommand(fake: FakeBackend) {
  return vi.fn(async (name: string, args: Record<string, unknown> = {}, options: { signal?: AbortSignal } = {}) => {
    fake.calls.push({ name, args, signal: options.signal });
    const handler = fake.handlers.get(name);
    if (!handler) return null;
    return await handler(args);
  });
}
