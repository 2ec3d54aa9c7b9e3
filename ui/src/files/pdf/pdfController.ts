// The PDF viewer's engine room, without any view: it opens one document, knows every page's size
// (measured or a placeholder), draws pages and thumbnails onto the surfaces the view gives it,
// releases the canvases of pages far from the visible ones, and searches the text.
//
// Everything here is asynchronous while the user keeps acting, so every long step carries the
// generation it started under and drops its result when a newer one exists:
// - opening: a newer `open` or `close` supersedes an opening still under way (its document is
//   destroyed as soon as it arrives);
// - drawing: every zoom, rotation or redraw starts a new generation and cancels pending drawings;
// - thumbnails and search have generations of their own.
// A stale result therefore never lands on screen, and a cancelled drawing is silent.

import { applyHighlight, findOccurrences, normalizeQuery, pageSearchText, type PdfMatch } from './pdfSearch';
import type {
  CanvasSurface,
  PageSurface,
  PdfDocument,
  PdfEngine,
  PdfPage,
  PdfRenderTask,
  PdfTextLayerTask,
} from './pdfTypes';
import {
  PageSizes,
  THUMBNAIL_SCALE,
  canvasLayout,
  displaySize,
  normalizeRotation,
  pagesToRelease,
  pixelRatio,
  rotatedSize,
  type Size,
} from './pdfView';

export type OpenOutcome = 'opened' | 'superseded';
export type DrawOutcome = 'drawn' | 'skipped' | 'stale' | 'cancelled' | 'failed';

export interface PdfControllerOptions {
  engine: PdfEngine;
  /** The screen's pixel ratio (window.devicePixelRatio). */
  devicePixelRatio?: () => number;
  /** Called after page sizes were measured, so the view can resize its placeholder frames. */
  onSizesChanged?: () => void;
  /** Called after a page was drawn in full (canvas and text layer). */
  onPageDrawn?: (page: number) => void;
  /** The developer console. */
  log?: (message: string, error: unknown) => void;
}

interface PendingDrawing {
  generation: number;
  render?: PdfRenderTask;
  text?: PdfTextLayerTask;
}

/** How many page sizes are measured between two `onSizesChanged` calls. */
const MEASURE_BATCH = 25;

export class PdfController {
  private readonly engine: PdfEngine;
  private readonly options: PdfControllerOptions;
  private doc: PdfDocument | null = null;
  private opening = 0;
  private loading: { destroy(): Promise<void> } | null = null;

  private drawGeneration = 0;
  private thumbGeneration = 0;
  private searchGeneration = 0;
  private measureGeneration = 0;

  private readonly drawn = new Set<number>();
  /**
   * The drawing of the page the reader looks at, which goes before every other drawing of its
   * generation: the pages around it wait until it is on screen, instead of sharing the worker and
   * the main thread with it.
   */
  private lead: { generation: number; done: Promise<void> } | null = null;
  /** Pages whose canvas holds a bitmap, of this generation or an older one (a zoom does not free them). */
  private readonly painted = new Set<number>();
  private readonly pending = new Map<number, PendingDrawing>();
  private readonly thumbnailsDrawn = new Set<number>();
  private thumbnailTask: PdfRenderTask | null = null;
  private readonly sizes = new PageSizes();
  private readonly texts = new Map<number, string>();

  private viewScale = 1;
  private viewRotation = 0;
  private query = '';

  constructor(options: PdfControllerOptions) {
    this.engine = options.engine;
    this.options = options;
  }

  get document(): PdfDocument | null {
    return this.doc;
  }

  get pageCount(): number {
    return this.doc?.numPages ?? 0;
  }

  get scale(): number {
    return this.viewScale;
  }

  get rotation(): number {
    return this.viewRotation;
  }

  /** The drawing generation: every redraw raises it. */
  get generation(): number {
    return this.drawGeneration;
  }

  /**
   * Opens `bytes` (copied: the caller keeps its buffer) in place of the current document. Resolves
   * "superseded" when a newer `open` or `close` came first; rejects with the engine's error when the
   * document cannot be opened.
   */
  async open(bytes: Uint8Array, onProgress?: (percent: number) => void): Promise<OpenOutcome> {
    const ticket = ++this.opening; // taken before anything waits, so the latest call always wins
    await this.detach();
    if (ticket !== this.opening) return 'superseded';
    const task = this.engine.open(bytes, (percent) => {
      if (ticket === this.opening) onProgress?.(percent);
    });
    this.loading = task;
    let doc: PdfDocument;
    try {
      doc = await task.promise;
    } catch (error) {
      if (ticket !== this.opening) return 'superseded';
      this.loading = null;
      await task.destroy().catch(() => {}); // frees the worker of the failed opening
      throw error;
    }
    if (ticket !== this.opening) {
      await doc.destroy().catch(() => {});
      return 'superseded';
    }
    this.loading = null;
    this.doc = doc;
    return 'opened';
  }

  /** Cancels everything under way, destroys the document and forgets every page and its text. */
  async close(): Promise<void> {
    this.opening += 1;
    await this.detach();
  }

  /** Drops the current document and everything known of it at once; resolves when it is destroyed. */
  private async detach(): Promise<void> {
    this.invalidate();
    this.cancelThumbnails();
    this.searchGeneration += 1;
    this.measureGeneration += 1;
    this.thumbnailsDrawn.clear();
    this.painted.clear();
    this.sizes.clear();
    this.texts.clear();
    this.query = '';
    const loading = this.loading;
    const doc = this.doc;
    this.loading = null;
    this.doc = null;
    await loading?.destroy().catch(() => {});
    await doc?.destroy().catch(() => {});
  }

  /** Sets the zoom and/or the viewer's rotation; any change makes every drawing stale. */
  setView(view: { scale?: number; rotation?: number }): void {
    const scale = view.scale ?? this.viewScale;
    const rotation = normalizeRotation(view.rotation ?? this.viewRotation);
    if (scale === this.viewScale && rotation === this.viewRotation) return;
    this.viewScale = scale;
    this.viewRotation = rotation;
    this.invalidate();
  }

  /** Starts a new drawing generation: pending drawings are cancelled and every page counts as not drawn. */
  invalidate(): void {
    this.drawGeneration += 1;
    for (const drawing of this.pending.values()) {
      drawing.render?.cancel();
      drawing.text?.cancel();
    }
    this.pending.clear();
    this.drawn.clear();
  }

  isDrawn(page: number): boolean {
    return this.drawn.has(page);
  }

  drawnPages(): number[] {
    return [...this.drawn].sort((a, b) => a - b);
  }

  /** Pages whose canvas holds a bitmap, whatever its generation. */
  paintedPages(): number[] {
    return [...this.painted].sort((a, b) => a - b);
  }

  /** The page's size at scale 1 with the viewer's rotation (measured, or the placeholder). */
  baseSize(page: number): Size {
    return rotatedSize(this.sizes.get(page), this.viewRotation);
  }

  /** The page's frame size on screen at the current zoom and rotation (measured, or the placeholder). */
  pageSize(page: number): Size {
    return displaySize(this.sizes.get(page), this.viewScale, this.viewRotation);
  }

  isMeasured(page: number): boolean {
    return this.sizes.has(page);
  }

  /** Measures one page's size (the first one, before the first fit); a failure keeps its placeholder. */
  async measurePage(pageNumber: number): Promise<void> {
    const doc = this.doc;
    if (!doc || this.sizes.has(pageNumber)) return;
    try {
      const page = await doc.getPage(pageNumber);
      if (doc === this.doc) this.recordSize(pageNumber, page);
    } catch {
      // drawing the page reports its failure
    }
  }

  /**
   * Measures every page's size in the background, in page order, telling the view after each batch.
   * Stops when the document changes.
   */
  async measureAll(): Promise<void> {
    const doc = this.doc;
    if (!doc) return;
    const ticket = ++this.measureGeneration;
    let sinceReport = 0;
    for (let n = 1; n <= doc.numPages; n += 1) {
      if (this.sizes.has(n)) continue;
      try {
        const page = await doc.getPage(n);
        if (ticket !== this.measureGeneration) return;
        this.recordSize(n, page);
      } catch {
        if (ticket !== this.measureGeneration) return;
        continue; // a page that cannot be read keeps its placeholder; drawing it reports the failure
      }
      sinceReport += 1;
      if (sinceReport >= MEASURE_BATCH) {
        sinceReport = 0;
        this.options.onSizesChanged?.();
      }
    }
    if (sinceReport > 0) this.options.onSizesChanged?.();
  }

  /**
   * Draws one page at the current zoom and rotation onto `surface` (canvas, then text layer), unless
   * it is already drawn or being drawn in this generation. With `first`, the page goes before the
   * others of its generation: a drawing of another page waits until it has ended (drawn or not). A
   * drawing overtaken by a newer generation is dropped ("stale" or "cancelled", silently); any other
   * failure is logged and the page left as it is.
   */
  async drawPage(pageNumber: number, surface: PageSurface, { first = false }: { first?: boolean } = {}): Promise<DrawOutcome> {
    const doc = this.doc;
    if (!doc || this.drawn.has(pageNumber)) return 'skipped';
    const generation = this.drawGeneration;
    const existing = this.pending.get(pageNumber);
    if (existing && existing.generation === generation) return 'skipped';
    const drawing: PendingDrawing = { generation };
    this.pending.set(pageNumber, drawing);
    const current = () => generation === this.drawGeneration && doc === this.doc;
    const ahead = !first && this.lead?.generation === generation ? this.lead.done : null;
    let ended = () => {};
    if (first) this.lead = { generation, done: new Promise<void>((resolve) => (ended = resolve)) };
    try {
      if (ahead) {
        await ahead;
        if (!current()) return 'stale';
      }
      const page = await doc.getPage(pageNumber);
      if (!current()) return 'stale';
      if (!this.sizes.has(pageNumber)) {
        this.recordSize(pageNumber, page);
        this.options.onSizesChanged?.();
      }
      const viewport = page.getViewport({ scale: this.viewScale, rotation: this.totalRotation(page) });
      const layout = canvasLayout(viewport, pixelRatio(this.options.devicePixelRatio?.() ?? 1));
      const { canvas } = surface;
      canvas.width = layout.bitmapWidth;
      canvas.height = layout.bitmapHeight;
      this.painted.add(pageNumber);
      canvas.style.width = `${layout.cssWidth}px`;
      canvas.style.height = `${layout.cssHeight}px`;
      const textLayer = surface.textLayer ?? null;
      if (textLayer) {
        textLayer.replaceChildren();
        textLayer.style.width = `${layout.cssWidth}px`;
        textLayer.style.height = `${layout.cssHeight}px`;
        textLayer.style.setProperty('--scale-factor', String(viewport.scale));
      }

      drawing.render = page.render({ canvasContext: canvas.getContext('2d'), viewport, transform: layout.transform });
      await drawing.render.promise;
      if (!current()) return 'stale';

      if (textLayer) {
        drawing.text = this.engine.renderTextLayer(page, textLayer as unknown as HTMLElement, viewport);
        await drawing.text.promise;
        if (!current()) return 'stale';
      }
      this.drawn.add(pageNumber);
      if (textLayer && this.query !== '') applyHighlight(textLayer as never, this.query);
      this.options.onPageDrawn?.(pageNumber);
      return 'drawn';
    } catch (error) {
      if (!current() || this.engine.isCancellation(error)) return 'cancelled';
      this.log(`PDF page ${pageNumber} render failed:`, error);
      return 'failed';
    } finally {
      if (this.pending.get(pageNumber) === drawing) this.pending.delete(pageNumber);
      ended();
    }
  }

  /**
   * Frees the canvas of one page (its bitmap goes to zero size; its CSS size stays, so the layout
   * does not move) and cancels its drawing; the page is drawn again when it comes back into view.
   */
  releasePage(pageNumber: number, surface: PageSurface | null | undefined): void {
    const drawing = this.pending.get(pageNumber);
    drawing?.render?.cancel();
    drawing?.text?.cancel();
    this.pending.delete(pageNumber);
    this.drawn.delete(pageNumber);
    this.painted.delete(pageNumber);
    if (surface) {
      surface.canvas.width = 0;
      surface.canvas.height = 0;
      surface.textLayer?.replaceChildren();
    }
  }

  /**
   * Releases the pages drawn more than `keep` pages away from the visible range first..last, so a
   * long document scrolled through holds only a handful of canvases. Returns the pages released.
   */
  releaseFarPages(
    first: number,
    last: number,
    surfaceOf: (page: number) => PageSurface | null | undefined,
    keep?: number,
  ): number[] {
    // Canvases drawn before the last zoom still hold their bitmaps: they are released as well.
    const far = pagesToRelease(new Set([...this.drawn, ...this.painted]), first, last, keep);
    for (const page of far) this.releasePage(page, surfaceOf(page));
    return far;
  }

  /**
   * Draws the thumbnails one after another, in page order, at a small fixed scale and without the
   * viewer's rotation (so zooming and rotating never redraw them). Pages already drawn and pages
   * whose canvas is not there (`canvasOf` gives null) are skipped; a failing thumbnail stays empty.
   * Stops when `cancelThumbnails` is called or the document changes.
   */
  async drawThumbnails(canvasOf: (page: number) => CanvasSurface | null | undefined): Promise<void> {
    const doc = this.doc;
    if (!doc) return;
    this.cancelThumbnails();
    const ticket = this.thumbGeneration;
    for (let n = 1; n <= doc.numPages; n += 1) {
      if (ticket !== this.thumbGeneration || doc !== this.doc) return;
      if (this.thumbnailsDrawn.has(n)) continue;
      const canvas = canvasOf(n);
      if (!canvas) continue;
      try {
        const page = await doc.getPage(n);
        if (ticket !== this.thumbGeneration) return;
        const viewport = page.getViewport({ scale: THUMBNAIL_SCALE, rotation: normalizeRotation(page.rotate) });
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        const task = page.render({ canvasContext: canvas.getContext('2d'), viewport });
        this.thumbnailTask = task;
        await task.promise;
        if (ticket !== this.thumbGeneration) return;
        this.thumbnailsDrawn.add(n);
      } catch {
        // A thumbnail that cannot be drawn stays empty; the page itself reports its own failure.
      } finally {
        this.thumbnailTask = null;
      }
    }
  }

  /** Stops drawing thumbnails (the panel closed); those drawn stay drawn. */
  cancelThumbnails(): void {
    this.thumbGeneration += 1;
    this.thumbnailTask?.cancel();
    this.thumbnailTask = null;
  }

  /** Forgets which thumbnails are drawn (their canvases were thrown away with the panel). */
  forgetThumbnails(): void {
    this.cancelThumbnails();
    this.thumbnailsDrawn.clear();
  }

  /**
   * Every occurrence of the query (trimmed, any case) in the document, page by page, hits never
   * overlapping. Resolves null when a newer search (or another document) overtook this one. An
   * empty query finds nothing. Drawn pages mark their hits from the next drawing on.
   */
  async search(query: string): Promise<PdfMatch[] | null> {
    const ticket = ++this.searchGeneration;
    const needle = normalizeQuery(query);
    const doc = this.doc;
    if (needle === '' || !doc) {
      this.query = '';
      return [];
    }
    const matches: PdfMatch[] = [];
    for (let n = 1; n <= doc.numPages; n += 1) {
      let text = this.texts.get(n);
      if (text === undefined) {
        try {
          const page = await doc.getPage(n);
          if (ticket !== this.searchGeneration) return null;
          text = pageSearchText(await page.getTextContent());
        } catch {
          text = ''; // a page whose text cannot be read has no hits
        }
        if (ticket !== this.searchGeneration || doc !== this.doc) return null;
        this.texts.set(n, text);
      }
      for (const position of findOccurrences(text, needle)) matches.push({ page: n, position });
    }
    if (ticket !== this.searchGeneration) return null;
    this.query = needle;
    return matches;
  }

  /** The query whose hits drawn pages mark ("" for none). */
  get highlightQuery(): string {
    return this.query;
  }

  private totalRotation(page: PdfPage): number {
    return normalizeRotation(page.rotate + this.viewRotation);
  }

  private recordSize(pageNumber: number, page: PdfPage): void {
    const viewport = page.getViewport({ scale: 1, rotation: normalizeRotation(page.rotate) });
    this.sizes.set(pageNumber, { width: viewport.width, height: viewport.height });
  }

  private log(message: string, error: unknown): void {
    (this.options.log ?? console.error)(message, error);
  }
}
