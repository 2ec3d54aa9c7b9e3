// @vitest-environment jsdom
// Bodies the backend stores as given but the page never writes: broken JSON, documents of the wrong
// shape, attributes of every JSON type on every node and mark, nesting around and past the depth the
// backend reads. Whatever the editor makes of one, saving it unchanged keeps every word the backend's
// search finds in it, and the editor goes on to open the next note.
import { afterAll, describe, expect, test } from 'vitest';
import { storedBodyText } from '../../shared/bodyText';
import { parseNoteBody, plainTextDocument } from '../../state/notes/document';
import { createHarness } from '../testing/editorHarness';

/** mulberry32: the same seed gives the same bodies, so a failure can be replayed from its seed. */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[below(items.length)]!;
  const chance = (p: number) => next() < p;
  return { next, below, pick, chance };
}
type Random = ReturnType<typeof generator>;

const WORDS = ['only', 'copy', 'loose', 'words', 'naïve', 'Straße', '東京', 'emoji😀', 'x1', '123', 'ünï', 'milk'];
const GLUE = [' ', ' ', ' ', '"', '\\', '\n', '\t', '<b>', '\u2028', '\u0001', '}', '],'];

function text(r: Random): string {
  let out = r.pick(WORDS);
  for (let i = r.below(4); i > 0; i -= 1) out += r.pick(GLUE) + r.pick(WORDS);
  return out;
}

/** Any JSON value, small. */
function anyJson(r: Random, depth = 0): unknown {
  switch (r.below(depth > 1 ? 5 : 7)) {
    case 0: return null;
    case 1: return r.chance(0.5);
    case 2: return r.pick([0, -1, 2, 7, 1.5, 123, 1e308]);
    case 3: return r.pick(['', 'https://example.com', 'javascript:alert(1)', text(r)]);
    case 4: return r.pick([0, 1, 'x']);
    case 5: return Array.from({ length: r.below(3) }, () => anyJson(r, depth + 1));
    default: return Object.fromEntries(Array.from({ length: r.below(3) }, (_, i) => [`k${i}`, anyJson(r, depth + 1)]));
  }
}

const ATTRIBUTES: Record<string, Record<string, (r: Random) => unknown>> = {
  heading: { level: (r) => 1 + r.below(6) },
  orderedList: { start: (r) => r.below(9), type: (r) => r.pick([null, 'a', 'I']) },
  taskItem: { checked: (r) => r.chance(0.5) },
  codeBlock: { language: (r) => r.pick([null, 'js', 'python']) },
  image: { src: () => 'picture.png', alt: (r) => r.pick([null, 'alt']), title: () => null, width: (r) => r.pick([null, 100]), height: () => null },
  link: { href: (r) => r.pick(['https://example.com', 'mailto:a@b.c', 'javascript:alert(1)']), target: () => '_blank', rel: () => null, class: () => null, title: () => null },
};

/** Attributes of `type`: mostly what the editor writes, with a rate of values of any JSON type. */
function attributes(r: Random, type: string, noise: number): unknown {
  if (r.chance(noise / 4)) return anyJson(r);
  const spec = ATTRIBUTES[type] ?? {};
  const attrs: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(spec)) if (!r.chance(0.2)) attrs[name] = r.chance(noise) ? anyJson(r) : value(r);
  if (r.chance(noise / 2)) attrs[`extra${r.below(3)}`] = anyJson(r);
  return attrs;
}

function marks(r: Random, noise: number): unknown {
  if (r.chance(noise / 4)) return anyJson(r);
  const types = r.chance(0.2) ? ['code'] : ['bold', 'italic', 'underline', 'strike', 'link'].filter(() => r.chance(0.3));
  if (r.chance(noise)) types.push(r.pick(['highlight', 'code', 'bold']));
  return types.map((type) => (ATTRIBUTES[type] || r.chance(noise) ? { type, attrs: attributes(r, type, noise) } : { type }));
}

type Json = Record<string, unknown>;

function inline(r: Random, noise: number): Json {
  const roll = r.below(10);
  if (roll === 0) return { type: 'hardBreak' };
  if (roll === 1) return { type: 'image', attrs: attributes(r, 'image', noise) };
  const node: Json = { type: 'text', text: text(r) };
  if (r.chance(0.5)) node.marks = marks(r, noise);
  return node;
}

const BLOCKS = ['paragraph', 'heading', 'bulletList', 'orderedList', 'taskList', 'blockquote', 'codeBlock', 'horizontalRule'];

function block(r: Random, noise: number, depth: number): Json {
  const type = depth > 3 ? r.pick(['paragraph', 'heading', 'codeBlock']) : r.pick(BLOCKS);
  const node: Json = { type };
  if (ATTRIBUTES[type] || r.chance(noise)) node.attrs = attributes(r, type, noise);
  const items = (item: string) =>
    Array.from({ length: 1 + r.below(2) }, () => {
      const child: Json = { type: item, content: [block(r, 0, 9), ...Array.from({ length: r.below(2) }, () => block(r, noise, depth + 1))] };
      if (ATTRIBUTES[item]) child.attrs = attributes(r, item, noise);
      return mutate(r, child, noise);
    });
  if (type === 'paragraph' || type === 'heading') node.content = Array.from({ length: r.below(4) }, () => mutate(r, inline(r, noise), noise));
  else if (type === 'codeBlock') node.content = [{ type: 'text', text: text(r) }];
  else if (type === 'bulletList' || type === 'orderedList') node.content = items('listItem');
  else if (type === 'taskList') node.content = items('taskItem');
  else if (type === 'blockquote') node.content = Array.from({ length: 1 + r.below(2) }, () => block(r, noise, depth + 1));
  return mutate(r, node, noise);
}

/** Now and then a node of the wrong shape: a text where none is read, content that is not a list of nodes, an unknown type. */
function mutate(r: Random, node: Json, noise: number): Json {
  if (!r.chance(noise)) return node;
  const copy = { ...node };
  switch (r.below(7)) {
    case 0: copy.text = text(r); break;
    case 1: copy.content = copy.content === undefined ? [{ type: 'text', text: text(r) }] : { type: 'paragraph', content: copy.content }; break;
    case 2: copy.content = r.pick([text(r), 5, null, [[{ type: 'text', text: text(r) }]], [1, 'x', null]]); break;
    case 3: copy.type = r.pick(['table', 'mention', 5, null, 'doc', 'text']); break;
    case 4: delete copy.type; break;
    case 5: copy.text = r.pick([5, '', null, ['x']]); break;
    default: copy.marks = marks(r, 1); break;
  }
  return copy;
}

/** A chain of `links` quotes (or list items) around one paragraph: each link is two levels of JSON. */
function deepDocument(r: Random, links: number): Json {
  let node: Json = { type: 'paragraph', content: [{ type: 'text', text: text(r) }] };
  const list = r.chance(0.5);
  for (let i = 0; i < links; i += 1) {
    node = list ? { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph' }, node] }] } : { type: 'blockquote', content: [node] };
  }
  return { type: 'doc', content: [node] };
}

/** One hostile body. */
function hostileBody(r: Random): string {
  const noise = r.pick([0, 0.03, 0.1, 0.3]);
  const document = (): Json => mutate(r, { type: 'doc', content: Array.from({ length: 1 + r.below(4) }, () => block(r, noise, 0)) }, noise / 3);
  switch (r.below(12)) {
    case 0: {
      // Broken JSON: a body cut short, a byte-order mark, a number too large, half a surrogate pair.
      const whole = JSON.stringify(document());
      return r.pick([
        whole.slice(0, r.below(whole.length)),
        `\ufeff${whole}`,
        whole.replace(/"text":"/, '"text":"\\ud800'),
        whole.replace(/}$/, ',"n":1e400}'),
        `${whole}]`,
      ]);
    }
    case 1: {
      // The root's content of the wrong shape.
      const loose = { type: 'paragraph', content: [{ type: 'text', text: text(r) }] };
      return JSON.stringify(
        r.pick<Json>([
          { type: 'doc', content: loose },
          { type: 'doc', content: text(r) },
          { type: 'doc', content: [[loose]] },
          { type: 'doc', content: [1, 'x', null] },
          { type: 'doc', text: text(r) },
          { type: 'doc', text: text(r), content: [] },
          { type: 'doc' },
        ]),
      );
    }
    case 2:
      // JSON of another shape, or none at all.
      return r.pick([JSON.stringify([text(r)]), JSON.stringify(text(r)), '42', 'null', JSON.stringify({ type: 'paragraph', text: text(r) }), text(r)]);
    case 3:
      // Around the nesting the backend still reads as JSON.
      return JSON.stringify(deepDocument(r, r.pick([20, 61, 62, 63, 64, 100, 600])));
    case 4:
      // Pretty-printed, as another program might write it.
      return JSON.stringify(document(), null, 2);
    default:
      return JSON.stringify(document());
  }
}

const WORD = /[\p{L}\p{N}]+/gu;

/** The words the backend's search finds in `body` that are no longer in `saved`. */
function wordsLost(body: string, saved: string): string[] {
  const kept = storedBodyText(saved);
  return [...new Set(storedBodyText(body).match(WORD) ?? [])].filter((word) => !kept.includes(word));
}

const SEED = Number(process.env.GRIX_BODY_SEED ?? 20_261_218);
const BODIES = 400;

describe('stored bodies the page never writes', () => {
  const harness = createHarness();
  afterAll(() => harness.destroy());

  test(`${BODIES} hostile bodies from seed ${SEED}: opened, edited and saved, each keeps its words; the next note opens`, () => {
    const r = generator(SEED);
    const failures: string[] = [];
    for (let i = 0; i < BODIES && failures.length < 5; i += 1) {
      const body = hostileBody(r);
      const before = harness.engine.getBody();
      let shown: boolean;
      try {
        shown = harness.engine.setDocument(parseNoteBody(body)).shown;
      } catch (error) {
        failures.push(`#${i} threw ${String(error)}: ${body.slice(0, 300)}`);
        shown = false;
      }
      if (shown) {
        harness.type('e');
        const lost = wordsLost(body, harness.engine.getBody());
        if (lost.length > 0) failures.push(`#${i} lost ${lost.join(', ')}: ${body.slice(0, 300)}`);
      } else if (harness.engine.getBody() !== before) {
        failures.push(`#${i} was refused but the note shown before changed: ${body.slice(0, 300)}`);
      }
      const next = `next note ${i}`;
      harness.engine.setDocument(plainTextDocument(next));
      if (harness.engine.getText() !== next) failures.push(`#${i} left the editor unable to open the next note: ${body.slice(0, 300)}`);
    }
    expect(failures).toEqual([]);
  });
});
