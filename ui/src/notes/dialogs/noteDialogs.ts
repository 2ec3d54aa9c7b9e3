// The small rules of the note dialogs.

/** The typed text confirms a deletion when it equals the title, blanks around either ignored. */
export function titleMatches(typed: string, title: string): boolean {
  return typed.trim() === title.trim();
}
