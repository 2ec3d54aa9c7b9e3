import { describe, expect, it } from 'vitest';
import { IndexEngine, readSavedIndex } from './indexEngine';
import type { SearchEntry } from './records';

const entry = (id: string, body_text = '', title = id, tags: string[] = []): SearchEntry => ({ id, title, body_text, tags });

function generator(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('the bodies that hold a query', () => {
  it('are the places of the bodies whose lower-cased text contains it, while typing forward and back over short bodies', () => {
    const random = generator(7);
    // Three letters and short bodies: a longer query is often found one letter after where its
    // prefix was, or only further on, or not at all.
    const letters = ['k', 'a', 'y', 'K', ' '];
    const text = (n: number) => Array.from({ length: n }, () => letters[Math.floor(random() * letters.length)]).join('');
    const engine = new IndexEngine();
    const entries = Array.from({ length: 300 }, (_, i) => entry(`e${i}`, text(1 + Math.floor(random() * 9))));
    engine.adopt(entries);
    const places = (q: string) => engine.list().flatMap((e, place) => (e.body_text.toLowerCase().includes(q) ? [place] : []));
    for (let round = 0; round < 200; round++) {
      const typed = text(1 + Math.floor(random() * 6)).toLowerCase().trimStart() || 'k';
      const steps = [...Array.from(typed, (_, n) => typed.slice(0, n + 1)), ...Array.from(typed, (_, n) => typed.slice(0, typed.length - n)).slice(1)];
      for (const q of steps) expect([...engine.bodyMatches(q)], JSON.stringify(q)).toEqual(places(q));
      if (round % 10 === 0) {
        const changed = entry(`e${Math.floor(random() * 300)}`, text(6));
        engine.apply({ kind: 'set', entry: changed });
        engine.apply({ kind: 'remove', id: `e${Math.floor(random() * 300)}` });
      }
    }
  });

  it('holds a long body, found by a query beyond its trigram table of any size', () => {
    const engine = new IndexEngine();
    const long = `${'lorem ipsum '.repeat(20_000)}needle`;
    engine.adopt([entry('long', long), entry('short', 'needles and pins')]);
    expect([...engine.bodyMatches('needle')]).toEqual([0, 1]);
    expect([...engine.bodyMatches('m needle')]).toEqual([0]);
    expect([...engine.bodyMatches('needles')]).toEqual([1]);
  });
});

describe('the index engine', () => {
  it('keeps the order in which entries were first put in, puts earlier changes onto an arriving index, and writes its JSON', () => {
    const engine = new IndexEngine();
    engine.apply({ kind: 'set', entry: entry('new', 'fresh') });
    engine.apply({ kind: 'patch', id: 'b', fields: { title: 'B renamed' } });
    engine.apply({ kind: 'remove', id: 'c' });
    expect(engine.ready).toBe(false);
    expect(engine.adopt([entry('a', 'x'), entry('b', 'y', 'B'), entry('c', 'z')])).toBe(true);
    expect(engine.list()).toEqual([entry('a', 'x'), entry('b', 'y', 'B renamed'), entry('new', 'fresh')]);
    engine.apply({ kind: 'set', entry: entry('a', 'x2') });
    expect(engine.list().map((e) => e.id)).toEqual(['a', 'b', 'new']);
    expect(engine.text()).toBe(JSON.stringify(engine.list()));
    expect(engine.cards()).toEqual({
      ids: ['a', 'b', 'new'],
      cards: [{ preview: 'x2', words: 1 }, { preview: 'y', words: 1 }, { preview: 'fresh', words: 1 }],
    });
    engine.reset();
    expect([engine.size, engine.ready, engine.text()]).toEqual([0, false, '[]']);
  });

  it.each([
    ['no text', null, { kind: 'none' }],
    ['an empty text', '', { kind: 'none' }],
    ['a list, keeping only whole records', JSON.stringify([entry('a'), { id: 'b' }, entry('c', 'x', 'C', ['t'])]), { kind: 'entries', entries: [entry('a'), entry('c', 'x', 'C', ['t'])] }],
    ['JSON that is no list', '{"id":"x"}', { kind: 'unreadable', error: 'the saved index is not a list' }],
  ])('reads a saved index of %s', (_name, text, expected) => {
    expect(readSavedIndex(text)).toEqual(expected);
  });

  it('reads text that is no JSON as unreadable, with the parser\'s error', () => {
    const reading = readSavedIndex('[{"id":');
    expect(reading.kind).toBe('unreadable');
    expect(reading.kind === 'unreadable' && reading.error).toBeInstanceOf(SyntaxError);
  });
});
