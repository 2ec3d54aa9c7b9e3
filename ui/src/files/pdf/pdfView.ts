// The PDF viewer's geometry and small rules: zoom, rotation, fitting, canvas sizes, which page is
// current while scrolling, page-number input, match stepping, and placeholder sizes for pages that
// have not been measured yet. Pure functions and one small registry; no DOM, no pdf.js.

export const MIN_SCALE = 0.35;
export const MAX_SCALE = 4;
export const ZOOM_STEP = 0.15;
export const THUMBNAIL_SCALE = 0.18;
/** Canvases are drawn at the screen's pixel ratio, never above this. */
export const MAX_PIXEL_RATIO = 2;
/** The reading line lies this far down the visible part of the scroll area. */
export const READING_LINE = 0.28;
/** Pages within this many pages of the visible ones keep their canvases; farther ones are released. */
export const KEEP_DRAWN_PAGES = 3;
/** The size assumed for a page before any page has been measured: US Letter in PDF points. */
export const DEFAULT_PAGE_SIZE: Size = { width: 612, height: 792 };

export type FitMode = 'width' | 'page' | 'custom';
export type ViewMode = 'continuous' | 'single';

export interface Size {
  width: number;
  height: number;
}

/** A size turned by `rotation` degrees (clockwise): a quarter turn swaps width and height. */
export function rotatedSize(size: Size, rotation: number): Size {
  return normalizeRotation(rotation) % 180 === 0 ? { ...size } : { width: size.height, height: size.width };
}

/** A page's size on screen (CSS pixels) from its size at scale 1 and no extra rotation. */
export function displaySize(base: Size, scale: number, rotation: number): Size {
  const turned = rotatedSize(base, rotation);
  return { width: turned.width * scale, height: turned.height * scale };
}

export function normalizeRotation(rotation: number): number {
  return ((Math.round(rotation / 90) * 90) % 360 + 360) % 360;
}

/** Rotation after one quarter turn: +1 right (clockwise), -1 left. */
export function rotate(rotation: number, direction: 1 | -1): number {
  return normalizeRotation(rotation + 90 * direction);
}

/** Scale after one zoom step in or out, kept within MIN_SCALE..MAX_SCALE. */
export function zoom(scale: number, direction: 1 | -1): number {
  const next = Math.round((scale + ZOOM_STEP * direction) * 1e6) / 1e6; // no drift after many steps
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, next));
}

/** The zoom read-out: "100%". */
export function zoomLabel(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

/** The scale at which `page` (its size at scale 1, rotation applied) fills the pane's width. */
export function fitWidthScale(pane: Size, page: Size): number {
  return Math.max(pane.width - 48, 200) / page.width;
}

/** The scale at which the whole of `page` fits into the pane. */
export function fitPageScale(pane: Size, page: Size): number {
  const width = Math.max(pane.width - 48, 200);
  const height = Math.max(pane.height - 24, 200);
  return Math.min(width / page.width, height / page.height);
}

/** The drawing's pixel ratio for a screen ratio: the screen's own, at most MAX_PIXEL_RATIO. */
export function pixelRatio(deviceRatio: number): number {
  if (!Number.isFinite(deviceRatio) || deviceRatio <= 0) return 1;
  return Math.min(deviceRatio, MAX_PIXEL_RATIO);
}

export interface CanvasLayout {
  /** The canvas bitmap, in device pixels. */
  bitmapWidth: number;
  bitmapHeight: number;
  /** The canvas on screen, in CSS pixels. */
  cssWidth: number;
  cssHeight: number;
  /** The drawing transform, or null when the ratio is 1. */
  transform: number[] | null;
}

export function canvasLayout(viewport: Size, ratio: number): CanvasLayout {
  return {
    bitmapWidth: Math.floor(viewport.width * ratio),
    bitmapHeight: Math.floor(viewport.height * ratio),
    cssWidth: viewport.width,
    cssHeight: viewport.height,
    transform: ratio === 1 ? null : [ratio, 0, 0, ratio, 0, 0],
  };
}

/**
 * The current page while scrolling: the last page (1-based) whose frame starts at or above the
 * reading line. `frameTops` holds each page's frame top in scroll coordinates, in page order.
 */
export function currentPageAt(frameTops: readonly number[], scrollTop: number, visibleHeight: number): number {
  const line = scrollTop + visibleHeight * READING_LINE;
  let current = 1;
  for (let i = 0; i < frameTops.length; i += 1) {
    if ((frameTops[i] ?? Infinity) <= line) current = i + 1;
    else break;
  }
  return current;
}

export function clampPage(page: number, count: number): number {
  if (count < 1) return 1;
  return Math.min(Math.max(Math.trunc(page), 1), count);
}

/**
 * The page a typed page number asks for: the decimal number at the start of the text ("7b" is 7),
 * clamped to the document; a text that does not start with a number gives `current` back.
 */
export function parsePageInput(text: string, current: number, count: number): number {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return current;
  return clampPage(Number(match[1]), count);
}

/** The match index after stepping by `step`, wrapping at both ends. */
export function stepMatch(current: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((current + step) % count) + count) % count;
}

/** The drawn pages that lie more than `keep` pages away from the visible range first..last. */
export function pagesToRelease(drawn: Iterable<number>, first: number, last: number, keep = KEEP_DRAWN_PAGES): number[] {
  const result: number[] = [];
  for (const page of drawn) {
    if (page < first - keep || page > last + keep) result.push(page);
  }
  return result.sort((a, b) => a - b);
}

/**
 * Each page's size at scale 1 (the document's own page rotation applied, the viewer's not). Until a
 * page is measured it takes the size of the first page measured, so the frames of a long document
 * have their likely size from the start and the scroll position does not jump as pages are drawn.
 */
export class PageSizes {
  private readonly sizes = new Map<number, Size>();
  private fallback: Size | null = null;

  set(page: number, size: Size): void {
    this.sizes.set(page, { width: size.width, height: size.height });
    this.fallback ??= { width: size.width, height: size.height };
  }

  has(page: number): boolean {
    return this.sizes.has(page);
  }

  /** The page's measured size, else the placeholder size. */
  get(page: number): Size {
    const size = this.sizes.get(page) ?? this.fallback ?? DEFAULT_PAGE_SIZE;
    return { ...size };
  }

  clear(): void {
    this.sizes.clear();
    this.fallback = null;
  }
}
