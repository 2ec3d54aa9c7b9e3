// The texts of one card of the note list.
import { relativeTime } from './relativeTime';

export { notePreview, PREVIEW_CHARS, wordCount } from '../../shared/cardText';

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
