import { expect, test } from 'vitest';
import { NOTES_PANEL_MAX_PX, NOTES_PANEL_MIN_PX, clampPanelWidth } from './panelWidth';

test.each([
  [1000, 400],
  [100, 220],
  [300.4, 300],
  [300.5, 301],
  [Number.POSITIVE_INFINITY, 400],
  [Number.NaN, 220],
])('a stored width of %d shows %d px', (stored, shown) => {
  expect(clampPanelWidth(stored, NOTES_PANEL_MIN_PX, NOTES_PANEL_MAX_PX)).toBe(shown);
});
