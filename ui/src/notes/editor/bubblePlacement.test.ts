// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { createHarness, type Harness } from '../testing/editorHarness';
import { bubbleKeepsFocus, bubbleToolbarPlacement, clampBubbleCenter } from './bubblePlacement';

let harness: Harness | null = null;
afterEach(() => {
  harness?.destroy();
  harness = null;
  vi.restoreAllMocks();
});

function open(): Harness {
  harness = createHarness({
    type: 'doc',
    content: [
      { type: 'paragraph', content: [{ type: 'text', text: 'plain words' }] },
      { type: 'codeBlock', attrs: { language: null }, content: [{ type: 'text', text: 'let code' }] },
    ],
  });
  return harness;
}

describe('floating toolbar placement', () => {
  test('over a focused selection of text: centred between its ends, 9 px above its top', () => {
    const h = open();
    h.select('words');
    vi.spyOn(h.engine, 'hasFocus').mockReturnValue(true);
    vi.spyOn(h.engine, 'selectionAnchor').mockReturnValue({ x: 120, y: 300 });
    expect(bubbleToolbarPlacement(h.engine)).toEqual({ centerX: 120, bottomY: 291 });
  });

  test('hidden without a selection, without focus, in code, unmeasurable, or without editor', () => {
    const h = open();
    vi.spyOn(h.engine, 'selectionAnchor').mockReturnValue({ x: 1, y: 1 });
    vi.spyOn(h.engine, 'hasFocus').mockReturnValue(true);
    h.cursorAfter('plain');
    expect(bubbleToolbarPlacement(h.engine)).toBeNull();

    h.select('code');
    expect(bubbleToolbarPlacement(h.engine)).toBeNull();

    h.select('plain');
    expect(bubbleToolbarPlacement(h.engine)).not.toBeNull();
    vi.spyOn(h.engine, 'hasFocus').mockReturnValue(false);
    expect(bubbleToolbarPlacement(h.engine)).toBeNull();
    vi.spyOn(h.engine, 'hasFocus').mockReturnValue(true);

    vi.spyOn(h.engine, 'selectionAnchor').mockReturnValue(null);
    expect(bubbleToolbarPlacement(h.engine)).toBeNull();
    expect(bubbleToolbarPlacement(null)).toBeNull();
  });

  test('the anchor is measured from the selection ends', () => {
    const h = open();
    h.select('words');
    const anchor = h.engine.selectionAnchor();
    expect(anchor).not.toBeNull();
    expect(Number.isInteger(anchor!.x) && Number.isInteger(anchor!.y)).toBe(true);
  });

  test('the toolbar keeps showing only when the focus moved into it', () => {
    const toolbar = document.createElement('div');
    const button = document.createElement('button');
    toolbar.append(button);
    document.body.append(toolbar);
    expect(bubbleKeepsFocus(toolbar, button)).toBe(true);
    expect(bubbleKeepsFocus(toolbar, document.body)).toBe(false);
    expect(bubbleKeepsFocus(toolbar, null)).toBe(false);
    toolbar.remove();
  });
});

describe('floating toolbar inside the window', () => {
  test.each([
    ['room on both sides: over the selection', 600, 400, 1200, 600],
    ['near the right edge: pushed in', 1190, 400, 1200, 992],
    ['near the left edge: pushed in', 30, 400, 1200, 208],
    ['wider than the window: from the left edge', 500, 1400, 1200, 708],
  ])('%s', (_case, centerX, width, viewport, expected) => {
    expect(clampBubbleCenter(centerX, width, viewport)).toBe(expected);
  });
});
