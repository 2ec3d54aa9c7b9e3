// The texts of one card of the note list.
import { relativeTime } from './relativeTime';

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

/** The number of words of a note's text. */
export function wordCount(bodyText: string | undefined): number {
  const trimmed = (bodyText ?? '').trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

// Entries of the search index are replaced, never changed: each one's words are counted once, not
// at every drawing of its card.
const entryWords = new WeakMap<object, number>();

/** The number of words of an index entry's text (0 without an entry). */
export function entryWordCount(entry: { body_text: string } | undefined): number {
  if (entry === undefined) return 0;
  let words = entryWords.get(entry);
  if (words === undefined) {
    words = wordCount(entry.body_text);
    entryWords.set(entry, words);
  }
  return words;
}

/** "{age} · {n} words" (one word: "word"). */
export function noteMetaText(updatedAt: number, words: number, nowMs: number = Date.now()): string {
  return `${relativeTime(updatedAt, nowMs)} · ${words} ${words === 1 ? 'word' : 'words'}`;
}

export const CARD_TAG_LIMIT = 3;

/** The tags a card shows and how many more the note has ("+{more}"). */
export function cardTags(tags: readonly string[]): { shown: string[]; more: number } {
  return { shown: tags.slice(0, CARD_TAG_LIMIT), more: Math.max(0, tags.length - CARD_TAG_LIMIT) };
}

/** The card's accessible name. */
export function noteCardLabel(title: string, updatedAt: number, selected: boolean, nowMs: number = Date.now()): string {
  return `${title}, updated ${relativeTime(updatedAt, nowMs)}${selected ? ', selected' : ''}`;
}
