// The note list's sections and sort controls.
import { DAY_MS } from './relativeTime';

/** What the list needs of a note. */
export interface ListedNote {
  id: string;
  title: string;
  created_at: number;
  updated_at: number;
  pinned: boolean;
  tags: string[];
}

export type SectionKey = 'pinned' | 'all' | 'today' | 'week' | 'earlier';

export interface NoteSection<T extends ListedNote = ListedNote> {
  key: SectionKey;
  label: string;
  notes: T[];
}

/**
 * The visible notes in sections, each keeping the list's order: "Pinned" first, then one "All Notes"
 * section when sorted by title, else "Today", "This Week" and "Earlier" by the age of the sort time
 * (creation time when sorted by creation, else the last update). Empty sections are left out; a time
 * in the future counts as today.
 */
export function noteGroups<T extends ListedNote>(notes: readonly T[], sortBy: string, nowMs: number = Date.now()): NoteSection<T>[] {
  const pinned = notes.filter((note) => note.pinned);
  const others = notes.filter((note) => !note.pinned);
  const sections: NoteSection<T>[] = [];
  if (pinned.length > 0) sections.push({ key: 'pinned', label: 'Pinned', notes: pinned });
  if (sortBy === 'title') {
    if (others.length > 0) sections.push({ key: 'all', label: 'All Notes', notes: others });
    return sections;
  }
  const today: T[] = [];
  const week: T[] = [];
  const earlier: T[] = [];
  for (const note of others) {
    const time = sortBy === 'created' ? note.created_at : note.updated_at;
    const age = nowMs - time * 1000;
    if (age < DAY_MS) today.push(note);
    else if (age < 7 * DAY_MS) week.push(note);
    else earlier.push(note);
  }
  if (today.length > 0) sections.push({ key: 'today', label: 'Today', notes: today });
  if (week.length > 0) sections.push({ key: 'week', label: 'This Week', notes: week });
  if (earlier.length > 0) sections.push({ key: 'earlier', label: 'Earlier', notes: earlier });
  return sections;
}

export interface SortOption {
  key: 'updated' | 'created' | 'title';
  label: string;
  /** Shown while the panel is narrower than NARROW_PANEL_PX. */
  short: string;
}

export const NOTE_SORT_OPTIONS: readonly SortOption[] = [
  { key: 'updated', label: 'Updated', short: 'Upd' },
  { key: 'created', label: 'Created', short: 'New' },
  { key: 'title', label: 'A–Z', short: 'A–Z' },
];

export const NARROW_PANEL_PX = 300;

/** The text of a sort button at a panel width. */
export function sortOptionText(option: SortOption, panelWidth: number): string {
  return panelWidth < NARROW_PANEL_PX ? option.short : option.label;
}

/** The direction after a click on the direction button. */
export function nextSortDirection(direction: string): 'asc' | 'desc' {
  return direction === 'desc' ? 'asc' : 'desc';
}

/** The direction button's name and tooltip. */
export function sortDirectionLabel(direction: string): string {
  return direction === 'desc' ? 'Newest / Z–A first' : 'Oldest / A–Z first';
}
