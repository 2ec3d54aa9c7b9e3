import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SaveCycle } from './saveCycle';

/** A note whose saves the test answers by hand: each save records what it wrote. */
function setUp() {
  let text = '';
  let open = true;
  const writes: { text: string; force: boolean; finish: (ok: boolean) => void }[] = [];
  const cycle = new SaveCycle({
    canSave: () => open,
    save: (force) =>
      new Promise<boolean>((finish) => {
        writes.push({ text, force, finish });
      }),
  });
  return {
    cycle,
    writes,
    type(more: string) {
      text += more;
      cycle.markChanged();
    },
    close() {
      open = false;
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the save cycle', () => {
  it('saves 700 ms after the last change, and nothing without one', async () => {
    const note = setUp();
    note.cycle.start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(note.writes).toHaveLength(0);
    note.type('a');
    await vi.advanceTimersByTimeAsync(400);
    note.type('b');
    await vi.advanceTimersByTimeAsync(699);
    expect(note.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(note.writes.map((w) => w.text)).toEqual(['ab']);
    expect(note.cycle.dirty).toBe(true);
    note.writes[0]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(false);
    note.cycle.stop();
  });

  it('saves at least every 3 s while changes keep coming', async () => {
    const note = setUp();
    note.cycle.start();
    for (let ms = 0; ms < 10_000; ms += 200) {
      note.type('x');
      await vi.advanceTimersByTimeAsync(200);
      for (const write of note.writes) write.finish(true);
    }
    expect(note.writes.length).toBeGreaterThanOrEqual(3);
    note.cycle.stop();
  });

  it('a change typed while a save is in flight is not marked saved, and the next save writes it', async () => {
    const note = setUp();
    note.type('first');
    await vi.advanceTimersByTimeAsync(700);
    expect(note.writes).toHaveLength(1);
    note.type(' second');
    note.writes[0]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(700);
    expect(note.writes.map((w) => w.text)).toEqual(['first', 'first second']);
    note.writes[1]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(false);
  });

  it('a flush during an in-flight save waits for it and then writes the later change at once', async () => {
    const note = setUp();
    note.type('first');
    await vi.advanceTimersByTimeAsync(700);
    note.type(' second');
    let flushed = false;
    const flush = note.cycle.flush().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(false);
    note.writes[0]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.writes.map((w) => w.text)).toEqual(['first', 'first second']);
    expect(flushed).toBe(false);
    note.writes[1]!.finish(true);
    await flush;
    expect(note.cycle.dirty).toBe(false);
    // The flush cancelled the timer: no third save comes.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(note.writes).toHaveLength(2);
  });

  it('a failed save keeps the changes unsaved and the interval tries again', async () => {
    const note = setUp();
    note.cycle.start();
    note.type('a');
    await vi.advanceTimersByTimeAsync(700);
    note.writes[0]!.finish(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(note.writes.length).toBe(2);
    note.writes[1]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(false);
    note.cycle.stop();
  });

  it('a save that ends after a reset marks nothing of the next note saved', async () => {
    const note = setUp();
    note.type('old note');
    await vi.advanceTimersByTimeAsync(700);
    note.cycle.reset();
    note.type('new note');
    note.writes[0]!.finish(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(note.cycle.dirty).toBe(true);
  });

  it('a reset cancels the pending timer', async () => {
    const note = setUp();
    note.type('a');
    note.cycle.reset();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(note.writes).toHaveLength(0);
    expect(note.cycle.dirty).toBe(false);
  });

  it('a flush without changes writes nothing; a forced save writes anyway; nothing saves while closed', async () => {
    const note = setUp();
    await note.cycle.flush();
    expect(note.writes).toHaveLength(0);
    const forced = note.cycle.save(true);
    expect(note.writes.map((w) => w.force)).toEqual([true]);
    note.writes[0]!.finish(true);
    await forced;
    note.type('x');
    note.close();
    await note.cycle.flush();
    expect(note.writes).toHaveLength(1);
  });
});
