// The small part of the PDF engine that the viewer's controller uses, as structural types. The
// controller and its tests depend on these only; pdfEngine.ts adapts pdf.js to them, so the library
// itself stays out of every module that is not loaded on demand.

export interface PdfViewport {
  width: number;
  height: number;
  scale: number;
  rotation: number;
}

export interface PdfRenderTask {
  promise: Promise<unknown>;
  cancel(): void;
}

export interface PdfTextItem {
  str?: string;
}

export interface PdfTextContent {
  items: ReadonlyArray<PdfTextItem | object>;
}

export interface PdfPage {
  /** The page's own rotation from the document (0, 90, 180 or 270). */
  readonly rotate: number;
  getViewport(params: { scale: number; rotation?: number }): PdfViewport;
  render(params: {
    canvasContext: unknown;
    viewport: PdfViewport;
    transform?: number[] | null;
  }): PdfRenderTask;
  getTextContent(): Promise<PdfTextContent>;
}

export interface PdfDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<PdfPage>;
  destroy(): Promise<void>;
}

/** A document being opened: its promise, and a way to abandon it (which also frees its worker). */
export interface PdfLoadingTask {
  promise: Promise<PdfDocument>;
  destroy(): Promise<void>;
}

/** A text layer being built over a drawn page; cancelled when that drawing becomes stale. */
export interface PdfTextLayerTask {
  promise: Promise<unknown>;
  cancel(): void;
}

/** What the viewer needs of the engine; pdfEngine.ts implements it over pdf.js. */
export interface PdfEngine {
  /** Opens a document from a copy of `bytes` (the caller's buffer stays usable). */
  open(bytes: Uint8Array, onProgress?: (percent: number) => void): PdfLoadingTask;
  /** Builds the selectable text of `page` into `container` for `viewport`. */
  renderTextLayer(page: PdfPage, container: HTMLElement, viewport: PdfViewport): PdfTextLayerTask;
  /** Whether `error` is the engine's report of a drawing cancelled on purpose. */
  isCancellation(error: unknown): boolean;
  /** Ends the engine's worker (documents still open fail); the next `open` starts a new one. */
  shutdown(): void;
}

/** The minimum of a canvas element the controller touches (a real one in the page, a fake in tests). */
export interface CanvasSurface {
  width: number;
  height: number;
  style: { width: string; height: string };
  getContext(type: '2d'): unknown;
}

/** The minimum of the text layer element the controller touches. */
export interface TextLayerSurface {
  style: { width: string; height: string; setProperty(name: string, value: string): void };
  replaceChildren(): void;
}

/** Where one page is drawn: its canvas and, over it, its text layer. */
export interface PageSurface {
  canvas: CanvasSurface;
  textLayer?: TextLayerSurface | null;
}
