import { describe, expect, test } from 'vitest';
import {
  BUBBLE_TOOLBAR_ITEMS,
  FIXED_TOOLBAR_ITEMS,
  TOOLBAR_SEPARATOR,
  bubbleToolbarItems,
  idleFormatState,
  toolbarButtonState,
  type ToolbarButton,
  type ToolbarItem,
} from './formatting';

/** The row as a person reads it: accessible names, with "|" for separators. */
function row(items: readonly ToolbarItem[]): string[] {
  return items.map((item) => (item === TOOLBAR_SEPARATOR ? '|' : item.label));
}

function buttonFor(items: readonly ToolbarItem[], label: string): ToolbarButton {
  const found = items.find((item): item is ToolbarButton => item !== TOOLBAR_SEPARATOR && item.label === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

describe('fixed toolbar', () => {
  test('buttons in order, separated after undo/redo, the marks, the headings and the lists', () => {
    expect(row(FIXED_TOOLBAR_ITEMS)).toEqual([
      'Undo', 'Redo', '|',
      'Bold', 'Italic', 'Underline', 'Strikethrough', '|',
      'Heading 1', 'Heading 2', 'Heading 3', '|',
      'Bullet list', 'Numbered list', 'Checklist', '|',
      'Blockquote', 'Inline code', 'Code block', 'Horizontal rule', 'Insert link',
    ]);
  });

  test('tooltips name the shortcut where there is one', () => {
    const tips = Object.fromEntries(
      FIXED_TOOLBAR_ITEMS.filter((item): item is ToolbarButton => item !== TOOLBAR_SEPARATOR).map((b) => [b.label, b.tooltip]),
    );
    expect(tips).toMatchObject({
      Undo: 'Undo (Ctrl+Z)',
      Redo: 'Redo (Ctrl+Y)',
      Bold: 'Bold (Ctrl+B)',
      Italic: 'Italic (Ctrl+I)',
      Underline: 'Underline (Ctrl+U)',
      'Bullet list': 'Bullet List',
      'Numbered list': 'Ordered List',
      'Inline code': 'Inline Code',
      'Code block': 'Code Block',
      'Horizontal rule': 'Horizontal Rule',
      'Insert link': 'Link',
    });
  });

  test('undo and redo are disabled when impossible and never pressed; formats are pressed while active', () => {
    const state = idleFormatState();
    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Undo'), state)).toEqual({ pressed: undefined, disabled: true });
    state.possible.undo = true;
    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Undo'), state).disabled).toBe(false);

    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Bold'), state)).toEqual({ pressed: false, disabled: false });
    state.active.bold = true;
    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Bold'), state).pressed).toBe(true);

    state.active.horizontalRule = true;
    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Horizontal rule'), state).pressed).toBeUndefined();

    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Insert link'), state).pressed).toBe(false);
    state.linkActive = true;
    expect(toolbarButtonState(buttonFor(FIXED_TOOLBAR_ITEMS, 'Insert link'), state).pressed).toBe(true);
  });
});

describe('floating toolbar', () => {
  test('buttons in order, the link button only with a link dialog', () => {
    expect(row(bubbleToolbarItems(true))).toEqual([
      'Bold', 'Italic', 'Underline', 'Strikethrough', '|',
      'Heading 1', 'Heading 2', 'Heading 3', '|',
      'Bullet list', 'Numbered list', 'Checklist', '|',
      'Quote', 'Inline code', 'Link',
    ]);
    expect(row(bubbleToolbarItems(false)).at(-1)).toBe('Inline code');
    expect(buttonFor(BUBBLE_TOOLBAR_ITEMS, 'Bold').tooltip).toBe('Bold (Ctrl+B)');
    expect(buttonFor(BUBBLE_TOOLBAR_ITEMS, 'Quote').tooltip).toBe('Quote');
  });

  test('every button shows pressed while active', () => {
    const state = idleFormatState();
    state.active.blockquote = true;
    state.linkActive = true;
    const pressed = bubbleToolbarItems(true)
      .filter((item): item is ToolbarButton => item !== TOOLBAR_SEPARATOR)
      .filter((item) => toolbarButtonState(item, state).pressed)
      .map((item) => item.label);
    expect(pressed).toEqual(['Quote', 'Link']);
  });
});
