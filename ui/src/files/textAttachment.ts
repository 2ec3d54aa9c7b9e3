/**
 * The text the viewer shows for a file's bytes: UTF-8 with invalid sequences replaced (a leading
 * byte-order mark dropped). JSON (the MIME type "application/json" as stored, or a name ending in
 * ".json") is shown indented by two spaces when it parses, and as it is when it does not.
 */
export function decodeTextAttachment(bytes: Uint8Array, mimeType: string, name: string): string {
  const text = new TextDecoder('utf-8').decode(bytes);
  if (mimeType !== 'application/json' && !name.toLowerCase().endsWith('.json')) return text;
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

/** "{lines} lines" of the text view: the pieces between line feeds, 0 for an empty text. */
export function countLines(text: string): number {
  return text === '' ? 0 : text.split('\n').length;
}
