// The texts of one card of the note list.
import { relativeTime } from './relativeTime';

/** The card's preview: the note's text on one line, runs of white space as one blank. */
export function notePreview(bodyText: string | undefined): string {
  return (bodyText ?? '').replace(/\s+/g, ' ').trim();
}

/** The number of words of a note's text. */
export function wordCount(bodyText: string | undefined): number {
  const trimmed = (bodyText ?? '').trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

/** "{age} · {n} words" (one word: "word"). */
export function noteMetaText(updatedAt: number, bodyText: string | undefined, nowMs: number = Date.now()): string {
  const words = wordCount(bodyText);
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
