// The plain text of a note body: what the search index holds and the plain-text export writes. The
// backend extracts the same text when it builds the index, so an entry the page makes and one the
// backend builds for the same body are identical; both sides run tests/fixtures/body_text. This
// module imports nothing, so the page's state and its feature folders can share it.

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The plain text of any value from a parsed document: depth first, every string member "text" of an
 * object followed by one space, descending through every member "content". Not trimmed.
 */
export function docToBodyText(value: unknown): string {
  const parts: string[] = [];
  // An explicit stack: a stored body may nest deeper than the call stack allows.
  const pending: unknown[] = [value];
  while (pending.length > 0) {
    const item = pending.pop();
    if (Array.isArray(item)) {
      for (let i = item.length - 1; i >= 0; i -= 1) pending.push(item[i]);
    } else if (isRecord(item)) {
      if (typeof item.text === 'string') parts.push(item.text, ' ');
      if ('content' in item) pending.push(item.content);
    }
  }
  return parts.join('');
}

// Unicode's White_Space characters: the set the backend trims a body's text by. (JavaScript's own
// trim differs at U+0085, which it keeps, and U+FEFF, which it removes.)
const WHITE_SPACE = new Set(
  [0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000].concat(
    Array.from({ length: 11 }, (_, i) => 0x2000 + i),
  ),
);

/** `text` without Unicode white space at either end. */
export function trimWhiteSpace(text: string): string {
  let begin = 0;
  let end = text.length;
  // Every white-space character is a single UTF-16 unit, so unit-wise scanning is exact.
  while (begin < end && WHITE_SPACE.has(text.charCodeAt(begin))) begin += 1;
  while (end > begin && WHITE_SPACE.has(text.charCodeAt(end - 1))) end -= 1;
  return text.slice(begin, end);
}

/** A document's plain text as the search index and the plain-text export keep it: trimmed. */
export function bodyTextOf(value: unknown): string {
  return trimWhiteSpace(docToBodyText(value));
}

/** Arrays and objects may nest at most this deep in a body read as JSON (the backend's limit). */
export const MAX_BODY_JSON_DEPTH = 127;

// In a Unicode pattern a surrogate matches only when it is not half of a pair.
const LONE_SURROGATE = /\p{Cs}/u;
// What a body must hold for the checks below to find anything: an escaped surrogate, and a number
// that may be too large for a double (one with an exponent, or of 309 digits).
const SURROGATE_ESCAPE = /\\u[dD][89a-fA-F]/;
const LARGE_NUMBER = /[0-9][eE][+-]?[0-9]|[0-9]{309}/;

interface JsonChecks {
  surrogates: boolean;
  numbers: boolean;
}

/**
 * Whether a parsed value is one the backend reads as JSON too: arrays and objects at most
 * MAX_BODY_JSON_DEPTH deep (so the recursion is bounded), and, where `checks` asks, no number too
 * large for a double and no half of a surrogate pair.
 */
function backendReadsAsJson(value: unknown, depth: number, checks: JsonChecks): boolean {
  if (typeof value === 'string') return !(checks.surrogates && LONE_SURROGATE.test(value));
  if (typeof value === 'number') return !checks.numbers || Number.isFinite(value);
  if (typeof value !== 'object' || value === null) return true;
  if (depth === MAX_BODY_JSON_DEPTH) return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) if (!backendReadsAsJson(value[i], depth + 1, checks)) return false;
    return true;
  }
  const record = value as Record<string, unknown>;
  for (const key in record) {
    if (checks.surrogates && LONE_SURROGATE.test(key)) return false;
    if (!backendReadsAsJson(record[key], depth + 1, checks)) return false;
  }
  return true;
}

/**
 * The value of a stored body when the backend reads it as JSON, else undefined: JSON that nests
 * deeper than the backend reads, holds a number too large for a double or half of a surrogate pair
 * is plain text to the backend (its search finds the body's raw text), and so it is here.
 */
export function parseBodyJson(body: string): { value: unknown } | undefined {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return undefined;
  }
  const checks = { surrogates: SURROGATE_ESCAPE.test(body), numbers: LARGE_NUMBER.test(body) };
  return backendReadsAsJson(value, 0, checks) ? { value } : undefined;
}

/** The text the backend's search finds in a stored body: a JSON body's text, else the body itself. */
export function storedBodyText(body: string): string {
  const parsed = parseBodyJson(body);
  return parsed ? bodyTextOf(parsed.value) : body;
}
