// The small rules of the note dialogs.

/** The typed text confirms a deletion when it equals the title, blanks around either ignored. */
export function titleMatches(typed: string, title: string): boolean {
  return typed.trim() === title.trim();
}

/** A rejection's text for the dialog, or the operation's own text when it carries none. */
export function failureText(failure: unknown, fallback: string): string {
  if (typeof failure === 'string' && failure !== '') return failure;
  if (failure instanceof Error && failure.message !== '') return failure.message;
  return fallback;
}
