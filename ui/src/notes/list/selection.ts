// Which note the list keeps selected when its notes change.
import type { NoteSummary } from '../../state/records';

/** The current selection while it is listed; else the first listed note; null for an empty list. */
export function nextSelection(list: readonly Pick<NoteSummary, 'id'>[], selected: string | null): string | null {
  if (list.length === 0) return null;
  if (selected !== null && list.some((note) => note.id === selected)) return selected;
  return list[0]!.id;
}
