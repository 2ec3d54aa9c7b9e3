// Text search over a PDF's pages and the marking of hits in a drawn page's text layer. The page
// text is only ever read and compared; it is never turned into markup.

import type { PdfTextContent } from './pdfTypes';

export interface PdfMatch {
  /** 1-based page number. */
  page: number;
  /** Where the hit starts in that page's joined, lower-cased text. */
  position: number;
}

/** The search form of a query: trimmed and lower-cased ("" means no search). */
export function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

/** A page's text as the search sees it: every text item joined without separator, lower-cased. */
export function pageSearchText(content: PdfTextContent): string {
  let text = '';
  for (const item of content.items) {
    const str = (item as { str?: unknown }).str;
    if (typeof str === 'string') text += str;
  }
  return text.toLowerCase();
}

/** Start positions of `needle` in `haystack`, each search continuing after the previous hit (no overlaps). */
export function findOccurrences(haystack: string, needle: string): number[] {
  const positions: number[] = [];
  if (needle === '') return positions;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) {
    positions.push(at);
  }
  return positions;
}

/** The status line of the search panel. */
export function searchStatus(matchCount: number, currentMatch: number, fieldText: string): string {
  if (matchCount > 0) return `${currentMatch + 1} of ${matchCount} matches`;
  return fieldText.trim() !== '' ? 'No matches' : 'Ctrl+F to focus';
}

/** The minimum of an element that `applyHighlight` touches. */
export interface HighlightElement {
  textContent: string | null;
  children: { length: number };
  classList: { toggle(name: string, force: boolean): unknown };
}

export interface HighlightContainer {
  querySelectorAll(selector: 'span'): Iterable<HighlightElement> | ArrayLike<HighlightElement>;
}

export const HIT_CLASS = 'pdf-hit';

/**
 * Marks the text spans of a drawn page whose text contains the query (any case); clears the mark
 * everywhere for an empty query. Only spans that hold text themselves count (not the wrappers of
 * marked content), so a hit is marked once. A hit that runs across two spans is not marked.
 */
export function applyHighlight(container: HighlightContainer, query: string): number {
  const needle = normalizeQuery(query);
  let marked = 0;
  for (const span of Array.from(container.querySelectorAll('span'))) {
    const hit = needle !== '' && span.children.length === 0 && (span.textContent ?? '').toLowerCase().includes(needle);
    span.classList.toggle(HIT_CLASS, hit);
    if (hit) marked += 1;
  }
  return marked;
}
