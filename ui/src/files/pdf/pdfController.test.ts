import { describe, expect, it, vi } from 'vitest';
import { PdfController, type PdfControllerOptions } from './pdfController';
import { HIT_CLASS, applyHighlight, findOccurrences, pageSearchText, searchStatus } from './pdfSearch';
import type {
  CanvasSurface,
  PageSurface,
  PdfDocument,
  PdfEngine,
  PdfLoadingTask,
  PdfPage,
  PdfRenderTask,
  PdfViewport,
} from './pdfTypes';

// ---- a small fake of the engine: documents of pages with sizes and text, drawings settled by hand

class Cancelled extends Error {}

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  promise.catch(() => {});
  return { promise, resolve, reject };
}

interface Drawing {
  page: number;
  viewport: PdfViewport;
  transform: number[] | null | undefined;
  cancelled: boolean;
  done: Deferred<void>;
}

interface FakePageSpec {
  width?: number;
  height?: number;
  rotate?: number;
  text?: string[];
  failRender?: boolean;
}

function fakeDocument(specs: FakePageSpec[], drawings: Drawing[], textReads: number[]) {
  const doc = {
    numPages: specs.length,
    destroyed: false,
    async getPage(n: number): Promise<PdfPage> {
      const spec = specs[n - 1];
      if (!spec) throw new Error(`no page ${n}`);
      const width = spec.width ?? 600;
      const height = spec.height ?? 800;
      return {
        rotate: spec.rotate ?? 0,
        getViewport: ({ scale, rotation = spec.rotate ?? 0 }) => {
          const turned = rotation % 180 !== 0;
          return { width: (turned ? height : width) * scale, height: (turned ? width : height) * scale, scale, rotation };
        },
        render: ({ viewport, transform }): PdfRenderTask => {
          const drawing: Drawing = { page: n, viewport, transform, cancelled: false, done: deferred<void>() };
          drawings.push(drawing);
          if (spec.failRender) drawing.done.reject(new Error('bad stream'));
          return {
            promise: drawing.done.promise,
            cancel: () => {
              drawing.cancelled = true;
              drawing.done.reject(new Cancelled());
            },
          };
        },
        getTextContent: async () => {
          textReads.push(n);
          return { items: [...(spec.text ?? []).map((str) => ({ str })), { type: 'beginMarkedContent' }] };
        },
      };
    },
    async destroy() {
      doc.destroyed = true;
    },
  };
  return doc;
}

function setup(options: Partial<PdfControllerOptions> = {}) {
  const drawings: Drawing[] = [];
  const textReads: number[] = [];
  const openings: Array<{ load: Deferred<PdfDocument>; destroy: ReturnType<typeof vi.fn>; bytes: Uint8Array }> = [];
  const textLayers: Array<{ page: number; cancelled: boolean }> = [];
  const engine: PdfEngine = {
    open(bytes): PdfLoadingTask {
      const load = deferred<PdfDocument>();
      const destroy = vi.fn(async () => {});
      openings.push({ load, destroy, bytes });
      return { promise: load.promise, destroy };
    },
    renderTextLayer(_page, _container, viewport) {
      const entry = { page: viewport.scale, cancelled: false };
      textLayers.push(entry);
      return { promise: Promise.resolve(), cancel: () => (entry.cancelled = true) };
    },
    isCancellation: (error) => error instanceof Cancelled,
    shutdown: () => {},
  };
  const log = vi.fn();
  const controller = new PdfController({ engine, log, devicePixelRatio: () => 1, ...options });
  const openDoc = async (specs: FakePageSpec[]) => {
    const doc = fakeDocument(specs, drawings, textReads);
    const opened = controller.open(new Uint8Array([37, 80, 68, 70]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    openings.at(-1)!.load.resolve(doc);
    await expect(opened).resolves.toBe('opened');
    return doc;
  };
  return { controller, engine, drawings, textReads, openings, textLayers, log, openDoc };
}

function surface(): PageSurface & { canvas: CanvasSurface; textLayer: NonNullable<PageSurface['textLayer']> & { vars: Record<string, string>; cleared: number } } {
  const vars: Record<string, string> = {};
  const textLayer = {
    vars,
    cleared: 0,
    style: { width: '', height: '', setProperty: (name: string, value: string) => (vars[name] = value) },
    replaceChildren() {
      textLayer.cleared += 1;
    },
  };
  return {
    canvas: { width: 300, height: 150, style: { width: '', height: '' }, getContext: () => ({}) },
    textLayer,
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('opening', () => {
  it('opens a document and knows its pages', async () => {
    const { controller, openDoc, openings } = setup();
    await openDoc([{}, {}, {}]);
    expect(controller.pageCount).toBe(3);
    expect(openings).toHaveLength(1);
  });

  it('never shows a document whose opening was overtaken by another, and destroys it', async () => {
    const { controller, openings, drawings, textReads } = setup();
    const first = controller.open(new Uint8Array([1]));
    await tick();
    const second = controller.open(new Uint8Array([2]));
    await tick();
    const secondDoc = fakeDocument([{}, {}], drawings, textReads);
    openings[1]!.load.resolve(secondDoc);
    await expect(second).resolves.toBe('opened');
    const firstDoc = fakeDocument([{}], drawings, textReads);
    openings[0]!.load.resolve(firstDoc);
    await expect(first).resolves.toBe('superseded');
    expect(firstDoc.destroyed).toBe(true);
    expect(controller.document).toBe(secondDoc);
    expect(controller.pageCount).toBe(2);
  });

  it('abandons an opening when closed, and destroys the previous document on a new opening', async () => {
    const { controller, openings, openDoc } = setup();
    const doc = await openDoc([{}]);
    const next = controller.open(new Uint8Array([3]));
    await tick();
    expect(doc.destroyed).toBe(true);
    await controller.close();
    expect(openings[1]!.destroy).toHaveBeenCalled();
    openings[1]!.load.reject(new Error('destroyed'));
    await expect(next).resolves.toBe('superseded');
    expect(controller.document).toBeNull();
  });

  it('rejects with the engine error when the document cannot be opened, and frees its worker', async () => {
    const { controller, openings } = setup();
    const opened = controller.open(new Uint8Array([0]));
    await tick();
    openings[0]!.load.reject(new Error('Invalid PDF structure.'));
    await expect(opened).rejects.toThrow('Invalid PDF structure.');
    expect(openings[0]!.destroy).toHaveBeenCalled();
  });
});

describe('drawing', () => {
  it('draws at the capped pixel ratio with the text layer sized for the page', async () => {
    const { controller, openDoc, drawings, textLayers } = setup({ devicePixelRatio: () => 3 });
    await openDoc([{ width: 600.7, height: 800 }]);
    controller.setView({ scale: 1.5 });
    const target = surface();
    const drawn = controller.drawPage(1, target);
    await tick();
    expect(drawings).toHaveLength(1);
    expect(drawings[0]!.transform).toEqual([2, 0, 0, 2, 0, 0]);
    expect([target.canvas.width, target.canvas.height]).toEqual([Math.floor(600.7 * 1.5 * 2), 2400]);
    expect([target.canvas.style.width, target.canvas.style.height]).toEqual([`${600.7 * 1.5}px`, '1200px']);
    expect(target.textLayer.vars['--scale-factor']).toBe('1.5');
    expect(target.textLayer.cleared).toBe(1);
    drawings[0]!.done.resolve();
    await expect(drawn).resolves.toBe('drawn');
    expect(textLayers).toHaveLength(1);
    expect(controller.isDrawn(1)).toBe(true);
    await expect(controller.drawPage(1, target)).resolves.toBe('skipped');
    expect(drawings).toHaveLength(1);
  });

  it('starts one drawing per page and generation, however often the view asks', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}]);
    const target = surface();
    const first = controller.drawPage(1, target);
    await expect(controller.drawPage(1, target)).resolves.toBe('skipped');
    await tick();
    drawings[0]!.done.resolve();
    await expect(first).resolves.toBe('drawn');
    expect(drawings).toHaveLength(1);
  });

  it('cancels drawings of an old zoom silently and never marks their pages drawn', async () => {
    const onPageDrawn = vi.fn();
    const { controller, openDoc, drawings, log } = setup({ onPageDrawn });
    await openDoc([{}, {}]);
    const target = surface();
    const old = controller.drawPage(1, target);
    await tick();
    controller.setView({ scale: 2 });
    expect(drawings[0]!.cancelled).toBe(true);
    await expect(old).resolves.toBe('cancelled');
    expect(controller.isDrawn(1)).toBe(false);
    expect(onPageDrawn).not.toHaveBeenCalled();
    expect(log).not.toHaveBeenCalled();

    const fresh = controller.drawPage(1, target);
    await tick();
    expect(drawings[1]!.viewport.scale).toBe(2);
    drawings[1]!.done.resolve();
    await expect(fresh).resolves.toBe('drawn');
    expect(onPageDrawn).toHaveBeenCalledWith(1);
  });

  it.each([
    ['is drawn', false],
    ['fails', true],
  ])('draws the page the reader looks at before the pages around it, which wait until it %s', async (_how, fails) => {
    const { controller, openDoc, drawings, log } = setup();
    await openDoc([{}, {}, {}]);
    const lead = controller.drawPage(2, surface(), { first: true });
    const below = controller.drawPage(3, surface());
    const above = controller.drawPage(1, surface());
    await tick();
    expect(drawings.map((d) => d.page)).toEqual([2]);
    if (fails) drawings[0]!.done.reject(new Error('bad stream'));
    else drawings[0]!.done.resolve();
    await expect(lead).resolves.toBe(fails ? 'failed' : 'drawn');
    expect(log).toHaveBeenCalledTimes(fails ? 1 : 0);
    await tick();
    expect(drawings.map((d) => d.page).sort()).toEqual([1, 2, 3]);
    for (const drawing of drawings) drawing.done.resolve();
    await expect(Promise.all([below, above])).resolves.toEqual(['drawn', 'drawn']);
  });

  it('lets the pages of a newer drawing go without waiting for the first page of an older one', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}, {}]);
    const old = controller.drawPage(1, surface(), { first: true });
    const waiting = controller.drawPage(2, surface());
    await tick();
    controller.setView({ scale: 2 });
    await expect(Promise.all([old, waiting])).resolves.toEqual(['cancelled', 'stale']);
    const fresh = controller.drawPage(2, surface());
    await tick();
    expect(drawings.at(-1)!.page).toBe(2);
    drawings.at(-1)!.done.resolve();
    await expect(fresh).resolves.toBe('drawn');
  });

  it('drops a drawing whose page arrives after a redraw without starting it', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}]);
    const stale = controller.drawPage(1, surface());
    controller.invalidate(); // before the page object has arrived
    await expect(stale).resolves.toBe('stale');
    expect(drawings).toHaveLength(0);
  });

  it('logs a failed drawing with the page number and leaves the page undrawn', async () => {
    const { controller, openDoc, log } = setup();
    await openDoc([{}, {}, { failRender: true }]);
    await expect(controller.drawPage(3, surface())).resolves.toBe('failed');
    expect(log).toHaveBeenCalledWith('PDF page 3 render failed:', expect.any(Error));
    expect(controller.isDrawn(3)).toBe(false);
  });

  it('adds the viewer rotation to the page\'s own and swaps the frame size', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{ width: 600, height: 800, rotate: 90 }, { width: 600, height: 800 }]);
    controller.setView({ rotation: 90 });
    const drawn = controller.drawPage(1, surface());
    await tick();
    expect(drawings[0]!.viewport.rotation).toBe(180);
    expect([drawings[0]!.viewport.width, drawings[0]!.viewport.height]).toEqual([600, 800]);
    drawings[0]!.done.resolve();
    await drawn;
    // Page 1 measured 800 x 600 (its own quarter turn); turned again by the viewer it stands upright.
    expect(controller.pageSize(1)).toEqual({ width: 600, height: 800 });
    expect(controller.baseSize(1)).toEqual({ width: 600, height: 800 });
  });
});

describe('placeholders and releasing', () => {
  it('sizes unmeasured pages like the first measured one until measuring reaches them', async () => {
    const onSizesChanged = vi.fn();
    const { controller, openDoc } = setup({ onSizesChanged });
    await openDoc([{ width: 500, height: 700 }, { width: 800, height: 600 }, { width: 500, height: 700 }]);
    expect(controller.pageSize(2)).toEqual({ width: 612, height: 792 }); // nothing measured yet
    controller.setView({ scale: 2 });
    await controller.measureAll();
    expect(onSizesChanged).toHaveBeenCalled();
    expect(controller.pageSize(2)).toEqual({ width: 1600, height: 1200 });
    expect(controller.isMeasured(3)).toBe(true);
  });

  it('releases the canvases of far pages and draws them again when they come back', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc(Array.from({ length: 12 }, () => ({})));
    const surfaces = new Map<number, ReturnType<typeof surface>>();
    for (let n = 1; n <= 12; n += 1) {
      surfaces.set(n, surface());
      const drawing = controller.drawPage(n, surfaces.get(n)!);
      await tick();
      drawings.at(-1)!.done.resolve();
      await drawing;
    }
    const released = controller.releaseFarPages(9, 10, (n) => surfaces.get(n), 3);
    expect(released).toEqual([1, 2, 3, 4, 5]);
    expect(controller.drawnPages()).toEqual([6, 7, 8, 9, 10, 11, 12]);
    const page1 = surfaces.get(1)!;
    expect([page1.canvas.width, page1.canvas.height]).toEqual([0, 0]);
    expect(page1.canvas.style.width).toBe('600px'); // the frame keeps its size
    const again = controller.drawPage(1, page1);
    await tick();
    drawings.at(-1)!.done.resolve();
    await expect(again).resolves.toBe('drawn');
  });

  it('releases far canvases drawn before a zoom too, which no longer count as drawn', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc(Array.from({ length: 12 }, () => ({})));
    const surfaces = new Map(Array.from({ length: 12 }, (_, i) => [i + 1, surface()] as const));
    for (const n of [1, 2, 3]) {
      const drawing = controller.drawPage(n, surfaces.get(n)!);
      await tick();
      drawings.at(-1)!.done.resolve();
      await drawing;
    }
    controller.setView({ scale: 1.5 });
    expect(controller.drawnPages()).toEqual([]);
    expect(controller.paintedPages()).toEqual([1, 2, 3]);
    expect(controller.releaseFarPages(10, 12, (n) => surfaces.get(n), 3)).toEqual([1, 2, 3]);
    expect(surfaces.get(2)!.canvas.width).toBe(0);
    expect(controller.paintedPages()).toEqual([]);
  });

  it('cancels a drawing under way when its page is released', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}]);
    const target = surface();
    const pending = controller.drawPage(1, target);
    await tick();
    controller.releasePage(1, target);
    expect(drawings[0]!.cancelled).toBe(true);
    await expect(pending).resolves.toBe('cancelled');
    expect(controller.isDrawn(1)).toBe(false);
  });
});

describe('thumbnails', () => {
  it('draws one at a time, small and unrotated, skipping missing canvases and failures', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}, { failRender: true }, { rotate: 90 }, {}]);
    controller.setView({ scale: 3, rotation: 90 });
    const canvases = new Map<number, CanvasSurface>([1, 2, 3].map((n) => [n, surface().canvas]));
    const run = controller.drawThumbnails((n) => canvases.get(n));
    await tick();
    expect(drawings.map((d) => d.page)).toEqual([1]); // the next waits for this one
    drawings[0]!.done.resolve();
    await tick();
    await tick();
    expect(drawings.map((d) => d.page)).toEqual([1, 2, 3]); // page 2 failed at once
    drawings[2]!.done.resolve();
    await run;
    expect(drawings.map((d) => [d.page, d.viewport.scale, d.viewport.rotation])).toEqual([
      [1, 0.18, 0],
      [2, 0.18, 0],
      [3, 0.18, 90],
    ]);
    expect([canvases.get(1)!.width, canvases.get(1)!.height]).toEqual([Math.floor(600 * 0.18), Math.floor(800 * 0.18)]);

    // Zooming or rotating never redraws thumbnails already drawn; the failed one is tried again.
    controller.setView({ scale: 1 });
    const again = controller.drawThumbnails((n) => canvases.get(n));
    await tick();
    drawings.at(-1)!.done.resolve();
    await again;
    expect(drawings.slice(3).map((d) => d.page)).toEqual([2]);
  });

  it('stops when the panel closes', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc([{}, {}, {}]);
    const run = controller.drawThumbnails(() => surface().canvas);
    await tick();
    controller.cancelThumbnails();
    await run;
    expect(drawings).toHaveLength(1);
    expect(drawings[0]!.cancelled).toBe(true);
  });
});

describe('search', () => {
  const book = [
    { text: ['Preface'] },
    { text: ['nothing here'] },
    { text: ['The start of ', 'th', 'e story'] }, // a hit across two items counts
    { text: ['Weather'] },
    { text: [] },
    { text: ['aaaa'] },
    { text: ['the end'] },
  ];

  it('finds every hit page by page, case-insensitively, across text items and without overlaps', async () => {
    const { controller, openDoc } = setup();
    await openDoc(book);
    const matches = await controller.search('  THE ');
    expect(matches).toEqual([
      { page: 3, position: 0 },
      { page: 3, position: 13 },
      { page: 4, position: 3 },
      { page: 7, position: 0 },
    ]);
    expect(await controller.search('aa')).toEqual([
      { page: 6, position: 0 },
      { page: 6, position: 2 },
    ]);
    expect(await controller.search('   ')).toEqual([]);
    expect(controller.highlightQuery).toBe('');
  });

  it('reads each page\'s text once per document and forgets it when the document closes', async () => {
    const { controller, openDoc, textReads } = setup();
    await openDoc(book);
    await controller.search('the');
    await controller.search('end');
    expect(textReads).toEqual([1, 2, 3, 4, 5, 6, 7]);
    await openDoc(book);
    await controller.search('end');
    expect(textReads).toHaveLength(14);
  });

  it('lets only the latest search deliver its matches', async () => {
    const { controller, openDoc } = setup();
    await openDoc(book);
    const older = controller.search('the');
    const newer = controller.search('end');
    await expect(older).resolves.toBeNull();
    await expect(newer).resolves.toEqual([{ page: 7, position: 4 }]);
    expect(controller.highlightQuery).toBe('end');
  });

  it('marks hits on pages drawn after the search', async () => {
    const { controller, openDoc, drawings } = setup();
    await openDoc(book);
    await controller.search('story');
    const spans = [fakeSpan('The start of '), fakeSpan('e Story')];
    const target = surface();
    Object.assign(target.textLayer, { querySelectorAll: () => spans });
    const drawn = controller.drawPage(3, target);
    await tick();
    drawings[0]!.done.resolve();
    await drawn;
    expect(spans.map((s) => s.classes.has(HIT_CLASS))).toEqual([false, true]);
  });
});

function fakeSpan(text: string, childCount = 0) {
  const classes = new Set<string>();
  return {
    textContent: text,
    children: { length: childCount },
    classes,
    classList: { toggle: (name: string, force: boolean) => (force ? classes.add(name) : classes.delete(name)) },
  };
}

describe('search helpers', () => {
  it('joins page text items without separator, skipping items without text', () => {
    expect(pageSearchText({ items: [{ str: 'Hel' }, { str: 'LO' }, { type: 'x' }, { str: ' W' }] })).toBe('hello w');
  });

  it('finds non-overlapping occurrences', () => {
    expect(findOccurrences('aaaaa', 'aa')).toEqual([0, 2]);
    expect(findOccurrences('abc', '')).toEqual([]);
    expect(findOccurrences('abcabc', 'c')).toEqual([2, 5]);
  });

  it('marks only spans holding the text themselves and clears marks for an empty query', () => {
    const spans = [fakeSpan('Alpha'), fakeSpan('alphabet soup'), fakeSpan('beta'), fakeSpan('Alpha wrapper', 1)];
    const container = { querySelectorAll: () => spans };
    expect(applyHighlight(container, ' ALPHA ')).toBe(2);
    expect(spans.map((s) => s.classes.has(HIT_CLASS))).toEqual([true, true, false, false]);
    expect(applyHighlight(container, '')).toBe(0);
    expect(spans.some((s) => s.classes.has(HIT_CLASS))).toBe(false);
  });

  it.each([
    [3, 0, 'the', '1 of 3 matches'],
    [3, 2, 'the', '3 of 3 matches'],
    [0, 0, 'zzz', 'No matches'],
    [0, 0, '  ', 'Ctrl+F to focus'],
  ])('status with %d matches (current %d, field %j) reads %s', (count, current, field, text) => {
    expect(searchStatus(count, current, field)).toBe(text);
  });
});
