// The editor's right-click menu as data for the page's context menu.
import type { FormatAction, FormatState } from './formatting';

/** One entry of the page's context menu; the label "---" is a separator line. */
export interface EditorMenuItem {
  label: string;
  shortcut?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  children?: EditorMenuItem[];
  action?: () => void;
}

/** What the menu needs of the editor (the engine provides it). */
export interface EditorMenuTarget {
  formatState(): FormatState;
  run(action: FormatAction): boolean;
  selectionIsEmpty(): boolean;
  cut(): void;
  copy(): void;
  paste(): Promise<void>;
  selectAll(): void;
}

const SEPARATOR: EditorMenuItem = { label: '---' };

/**
 * The items at the moment the menu opens: Cut and Copy need a selection, Undo and Redo something to
 * undo or redo; in the formatting submenus each item is disabled when its action cannot apply and
 * checked while its format is active. `onLink` opens the note editor's link dialog.
 */
export function editorContextMenuItems(editor: EditorMenuTarget, onLink: () => void): EditorMenuItem[] {
  const state = editor.formatState();
  const empty = editor.selectionIsEmpty();
  const format = (label: string, action: FormatAction, shortcut?: string): EditorMenuItem => ({
    label,
    ...(shortcut ? { shortcut } : {}),
    disabled: !state.possible[action],
    checked: state.active[action],
    action: () => void editor.run(action),
  });

  return [
    { label: 'Cut', shortcut: 'Ctrl+X', disabled: empty, action: () => editor.cut() },
    { label: 'Copy', shortcut: 'Ctrl+C', disabled: empty, action: () => editor.copy() },
    {
      label: 'Paste',
      shortcut: 'Ctrl+V',
      action: () => {
        editor.paste().catch((error: unknown) => console.error('Failed to paste:', error));
      },
    },
    { label: 'Select All', shortcut: 'Ctrl+A', action: () => editor.selectAll() },
    SEPARATOR,
    { label: 'Undo', shortcut: 'Ctrl+Z', disabled: !state.possible.undo, action: () => void editor.run('undo') },
    { label: 'Redo', shortcut: 'Ctrl+Y', disabled: !state.possible.redo, action: () => void editor.run('redo') },
    SEPARATOR,
    {
      label: 'Text Style',
      children: [
        format('Bold', 'bold', 'Ctrl+B'),
        format('Italic', 'italic', 'Ctrl+I'),
        format('Underline', 'underline', 'Ctrl+U'),
        format('Strikethrough', 'strike'),
      ],
    },
    {
      label: 'Headings',
      children: [format('Heading 1', 'heading1'), format('Heading 2', 'heading2'), format('Heading 3', 'heading3')],
    },
    {
      label: 'Lists',
      children: [format('Bullet List', 'bulletList'), format('Ordered List', 'orderedList'), format('Checklist', 'taskList')],
    },
    {
      label: 'Blocks',
      children: [format('Blockquote', 'blockquote'), format('Code Block', 'codeBlock'), format('Inline Code', 'code')],
    },
    SEPARATOR,
    {
      label: 'Insert',
      children: [
        { label: 'Link', checked: state.linkActive, action: onLink },
        {
          label: 'Horizontal Rule',
          disabled: !state.possible.horizontalRule,
          action: () => void editor.run('horizontalRule'),
        },
      ],
    },
  ];
}
