export interface ContextMenuItem {
  /** "---" makes the item a separator line. */
  label: string;
  shortcut?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  children?: ContextMenuItem[];
  action?: () => void;
}

export const SEPARATOR = '---';
export const SUBMENU_WIDTH = 180;
const ITEM_HEIGHT = 36;
const EDGE = 8;

/** Keeps a menu of the given size inside the window, 8 px from its edges. */
export function clampMenuPosition(x: number, y: number, width: number, height: number, viewW: number, viewH: number) {
  let left = x + width > viewW ? viewW - width - EDGE : x;
  let top = y + height > viewH ? viewH - height - EDGE : y;
  if (left < 0) left = EDGE;
  if (top < 0) top = EDGE;
  return { left, top };
}

/** Where a submenu opens beside the item that opened it. */
export function placeSubmenu(trigger: { left: number; right: number; top: number }, childCount: number, viewW: number, viewH: number) {
  const height = Math.min(childCount * ITEM_HEIGHT + EDGE, viewH - 16);
  let left = trigger.right + 2;
  let top = trigger.top;
  if (left + SUBMENU_WIDTH > viewW - EDGE) left = trigger.left - SUBMENU_WIDTH - 2;
  if (top + height > viewH - EDGE) top = viewH - height - EDGE;
  if (top < EDGE) top = EDGE;
  if (left < EDGE) left = EDGE;
  return { left, top };
}

/** Whether an item, or any item below it, is checked. */
export function hasChecked(item: ContextMenuItem): boolean {
  return item.checked === true || (item.children ?? []).some(hasChecked);
}
