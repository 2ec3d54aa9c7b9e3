// The one rule by which the page turns anything thrown into the text it logs or shows.

/**
 * The text of anything thrown: a text as it is, an `Error` by its message, anything else as
 * `String` writes it. Every rejection of the bridge is such a text. With a `fallback` (the fixed
 * text of the operation the user asked for), an empty text, a null or an undefined gives the
 * fallback instead, so a dialog never shows an empty error.
 */
export function errorText(error: unknown, fallback?: string): string {
  let text: string;
  if (typeof error === 'string') text = error;
  else if (error instanceof Error) text = error.message;
  else if (error === null || error === undefined) text = fallback === undefined ? String(error) : '';
  else text = String(error);
  return text === '' && fallback !== undefined ? fallback : text;
}
