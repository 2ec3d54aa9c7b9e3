// Widths of the resizable list panels.

export const NOTES_PANEL_MIN_PX = 220;
export const NOTES_PANEL_MAX_PX = 400;
export const FILES_PANEL_MIN_PX = 160;
export const FILES_PANEL_MAX_PX = 300;

/** `value` limited to [min, max], then rounded to a whole pixel; min for a value that is no number. */
export function clampPanelWidth(value: number, min: number, max: number): number {
  if (Number.isNaN(value)) return min;
  return Math.round(Math.min(max, Math.max(min, value)));
}
