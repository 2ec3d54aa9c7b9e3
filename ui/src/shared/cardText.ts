// What a note card shows of the note's text: a preview on one line and the number of words. Both
// are read from the search index's body text; the index works them out once per entry (in its
// worker for a whole vault), so the list never holds or walks the bodies themselves.

/**
 * How much of the text a preview holds: more than the card's two lines take at the widest panel. The
 * card never shows the rest, and laying out or collapsing a long note's whole text for it would cost
 * every drawing of the card.
 */
export const PREVIEW_CHARS = 300;

function collapsed(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** The card's preview: the start of the note's text on one line, runs of white space as one blank. */
export function notePreview(bodyText: string | undefined): string {
  const text = bodyText ?? '';
  // Read a little more than is kept, and more again while white space eats what was read.
  let read = Math.min(text.length, PREVIEW_CHARS * 2);
  let preview = collapsed(text.slice(0, read));
  while (preview.length < PREVIEW_CHARS && read < text.length) {
    read = Math.min(text.length, read * 4);
    preview = collapsed(text.slice(0, read));
  }
  if (preview.length <= PREVIEW_CHARS) return preview;
  let end = PREVIEW_CHARS;
  // Never end between the two halves of a character outside the basic plane.
  const last = preview.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return preview.slice(0, end).trimEnd();
}

// The white space of JavaScript's `\s` and `trim`: what separates words.
function isSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * The number of white-space separated words of a note's text (0 when it is empty or missing): the
 * parts of the trimmed text split at runs of white space, counted without making them.
 */
export function wordCount(bodyText: string | undefined): number {
  const text = bodyText ?? '';
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isSpace(text.charCodeAt(i));
    if (!space && !inWord) words += 1;
    inWord = !space;
  }
  return words;
}

/** What a note card shows of an index entry's text. */
export interface IndexCard {
  preview: string;
  words: number;
}

export function indexCardOf(bodyText: string): IndexCard {
  return { preview: notePreview(bodyText), words: wordCount(bodyText) };
}
