// A note title with the search text marked. The result is a list of text pieces, never markup: the
// list draws each piece as text (matches inside a mark element), so a title can hold anything.

export interface TitleSegment {
  text: string;
  /** This piece is an occurrence of the search text. */
  match: boolean;
}

/** The look of a marked occurrence. */
export const TITLE_MATCH_STYLE = 'background: rgba(255, 107, 53, 0.15); color: inherit;';

/**
 * The title in pieces, each occurrence of the trimmed search text (any case, left to right, not
 * overlapping) a piece of its own. A blank query or a tag search ("#...") marks nothing.
 */
export function highlightTitle(title: string, query: string): TitleSegment[] {
  const needle = query.trim().toLowerCase();
  if (needle === '' || needle.startsWith('#')) return title === '' ? [] : [{ text: title, match: false }];

  // Lower-case the title one character at a time and remember where each character starts, so that
  // a match found in the lower-case text maps back to whole characters of the title even where
  // lower-casing changes a character's length.
  const characters = Array.from(title);
  const startOf: number[] = []; // lower-case offset -> index into `characters`, at character starts
  let lower = '';
  characters.forEach((character, index) => {
    startOf[lower.length] = index;
    lower += character.toLowerCase();
  });
  startOf[lower.length] = characters.length;

  const segments: TitleSegment[] = [];
  let plainFrom = 0; // index into `characters`
  let searchFrom = 0;
  while (searchFrom <= lower.length - needle.length) {
    const at = lower.indexOf(needle, searchFrom);
    if (at < 0) break;
    const first = startOf[at];
    const end = startOf[at + needle.length];
    if (first === undefined || end === undefined) {
      searchFrom = at + 1; // the occurrence starts or ends inside one character of the title
      continue;
    }
    if (first > plainFrom) segments.push({ text: characters.slice(plainFrom, first).join(''), match: false });
    segments.push({ text: characters.slice(first, end).join(''), match: true });
    plainFrom = end;
    searchFrom = at + needle.length;
  }
  if (plainFrom < characters.length) segments.push({ text: characters.slice(plainFrom).join(''), match: false });
  return segments;
}
