import { describe, expect, it } from 'vitest';
import { ReadCancelled, ReadQueue, isReadCancelled, readQueue, type ReadOptions } from './readQueue';

/** A backend call that the test settles by hand, recording when it started and whether it was aborted. */
interface Call {
  name: string;
  signal: AbortSignal;
  resolve: (value: string) => void;
  reject: (error: unknown) => void;
}

function harness(queue = new ReadQueue()) {
  const started: Call[] = [];
  const outcomes = new Map<string, string>();
  const read = (name: string, options?: ReadOptions) => {
    const promise = queue.run(
      (signal) =>
        new Promise<string>((resolve, reject) => {
          started.push({ name, signal, resolve, reject });
        }),
      options,
    );
    promise.then(
      (value) => outcomes.set(name, `ok:${value}`),
      (error: unknown) => outcomes.set(name, isReadCancelled(error) ? 'cancelled' : `failed:${String(error)}`),
    );
    return promise;
  };
  const call = (name: string) => {
    const found = started.find((c) => c.name === name);
    if (!found) throw new Error(`${name} has not started`);
    return found;
  };
  return { queue, started, outcomes, read, call, names: () => started.map((c) => c.name) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('readQueue', () => {
  it('runs four reads at once and starts the others one by one in request order, failures freeing slots too', async () => {
    const h = harness();
    for (let i = 1; i <= 10; i += 1) void h.read(`t${i}`).catch(() => {});
    expect(h.names()).toEqual(['t1', 't2', 't3', 't4']);
    expect(h.queue.waiting).toBe(6);

    h.call('t2').resolve('bytes');
    await flush();
    expect(h.names()).toEqual(['t1', 't2', 't3', 't4', 't5']);
    h.call('t1').reject('failed to decrypt attachment');
    await flush();
    expect(h.names()).toEqual(['t1', 't2', 't3', 't4', 't5', 't6']);
    expect(h.outcomes.get('t1')).toBe('failed:failed to decrypt attachment');
    expect(h.outcomes.get('t2')).toBe('ok:bytes');

    for (const name of ['t3', 't4', 't5', 't6', 't7', 't8', 't9', 't10']) {
      await flush();
      h.call(name).resolve(name);
    }
    await flush();
    expect(h.names()).toEqual(['t1', 't2', 't3', 't4', 't5', 't6', 't7', 't8', 't9', 't10']);
    expect(h.queue.inFlight).toBe(0);
    expect(h.queue.waiting).toBe(0);
  });

  it('starts the viewer read before every waiting thumbnail, urgent reads in their own order', async () => {
    const h = harness();
    for (let i = 1; i <= 6; i += 1) void h.read(`thumb${i}`);
    void h.read('viewer', { priority: 'urgent' });
    void h.read('viewer2', { priority: 'urgent' });
    expect(h.names()).toEqual(['thumb1', 'thumb2', 'thumb3', 'thumb4']);

    h.call('thumb3').resolve('x');
    await flush();
    expect(h.names().at(-1)).toBe('viewer');
    h.call('thumb1').resolve('x');
    await flush();
    expect(h.names().at(-1)).toBe('viewer2');
    h.call('thumb2').resolve('x');
    await flush();
    expect(h.names().at(-1)).toBe('thumb5');
  });

  it('never starts a cancelled waiting read and gives its turn to the next one', async () => {
    const h = harness();
    const controllers = Array.from({ length: 6 }, () => new AbortController());
    controllers.forEach((c, i) => void h.read(`t${i + 1}`, { signal: c.signal }));
    controllers[4]!.abort(); // t5, waiting
    await flush();
    expect(h.outcomes.get('t5')).toBe('cancelled');
    expect(h.queue.waiting).toBe(1);

    h.call('t1').resolve('x');
    await flush();
    expect(h.names()).toEqual(['t1', 't2', 't3', 't4', 't6']);
  });

  it('releases the caller of a cancelled running read at once but holds its slot until the backend call ends', async () => {
    const h = harness(new ReadQueue(1));
    const controller = new AbortController();
    void h.read('viewer', { signal: controller.signal });
    void h.read('next');
    controller.abort();
    await flush();
    expect(h.outcomes.get('viewer')).toBe('cancelled');
    expect(h.call('viewer').signal.aborted).toBe(true); // the fetch is told to stop
    expect(h.names()).toEqual(['viewer']); // the backend is still busy with it

    h.call('viewer').resolve('late bytes'); // an answer after the cancel never reaches the caller
    await flush();
    expect(h.outcomes.get('viewer')).toBe('cancelled');
    expect(h.names()).toEqual(['viewer', 'next']);
  });

  it('refuses a read whose signal is already aborted without starting it', async () => {
    const h = harness();
    const controller = new AbortController();
    controller.abort();
    await expect(h.read('late', { signal: controller.signal })).rejects.toBeInstanceOf(ReadCancelled);
    expect(h.started).toHaveLength(0);
  });

  it('cancels every waiting and running read on cancelAll', async () => {
    const h = harness();
    for (let i = 1; i <= 6; i += 1) void h.read(`t${i}`);
    h.queue.cancelAll();
    await flush();
    expect([...h.outcomes.values()]).toEqual(Array(6).fill('cancelled'));
    expect(h.started.every((c) => c.signal.aborted)).toBe(true);
    expect(h.names()).toHaveLength(4);
    h.started.forEach((c) => c.reject('aborted'));
    await flush();
    expect(h.queue.inFlight).toBe(0);
    expect(h.queue.waiting).toBe(0);
  });

  it('turns a task that throws at once into a rejection and frees its slot', async () => {
    const queue = new ReadQueue(1);
    await expect(
      queue.run(() => {
        throw 'vault is locked';
      }),
    ).rejects.toBe('vault is locked');
    await expect(queue.run(async () => 'next')).resolves.toBe('next');
  });

  it('is shared by the page: the exported function settles as its task does', async () => {
    await expect(readQueue(async () => new Uint8Array([1, 2]))).resolves.toEqual(new Uint8Array([1, 2]));
    await expect(readQueue(() => Promise.reject('Query returned no rows'))).rejects.toBe('Query returned no rows');
  });
});
