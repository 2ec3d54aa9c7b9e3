// The order of note lists: pinned notes first, then the rest, each by the chosen key and direction.
import { get } from 'svelte/store';
import type { NoteSortKey, NoteSummary, SortDirection } from './records';
import { appSettings } from './stores';

/** The page clock in whole seconds since the Unix epoch. */
export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

// Letter case and accents do not separate two titles.
const titleCollator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function compareNotes(a: NoteSummary, b: NoteSummary, key: NoteSortKey | string, direction: SortDirection | string): number {
  let order: number;
  if (key === 'created') order = a.created_at - b.created_at;
  else if (key === 'title') order = titleCollator.compare(a.title, b.title);
  else order = a.updated_at - b.updated_at;
  return direction === 'asc' ? order : -order;
}

/** Pinned notes first, then the others; a stable sort, so equal notes keep their order. */
export function sortNotes(list: readonly NoteSummary[], key: NoteSortKey | string, direction: SortDirection | string): NoteSummary[] {
  const compare = (a: NoteSummary, b: NoteSummary) => compareNotes(a, b, key, direction);
  const pinned = list.filter((note) => note.pinned).sort(compare);
  const others = list.filter((note) => !note.pinned).sort(compare);
  return pinned.concat(others);
}

/** `sortNotes` by the current settings unless a key or direction is given. */
export function sortBySettings(list: readonly NoteSummary[], key?: NoteSortKey, direction?: SortDirection): NoteSummary[] {
  const settings = get(appSettings);
  return sortNotes(list, key ?? settings.note_sort_by, direction ?? settings.note_sort_dir);
}
