// The formatting actions the toolbars and the editor's menu offer, and the state they are drawn
// from. Plain data: the engine carries the actions out, the components only draw these tables.

export const FORMAT_ACTIONS = [
  'undo',
  'redo',
  'bold',
  'italic',
  'underline',
  'strike',
  'heading1',
  'heading2',
  'heading3',
  'bulletList',
  'orderedList',
  'taskList',
  'blockquote',
  'code',
  'codeBlock',
  'horizontalRule',
] as const;
export type FormatAction = (typeof FORMAT_ACTIONS)[number];

/** What a toolbar or menu shows at the current selection. */
export interface FormatState {
  /** The mark or node (with that heading level) is active at the selection; never for undo, redo and the rule. */
  active: Record<FormatAction, boolean>;
  /** A dry run of the action succeeds. */
  possible: Record<FormatAction, boolean>;
  /** The selection is inside a link. */
  linkActive: boolean;
}

/** A state with nothing active and nothing possible (no editor). */
export function idleFormatState(): FormatState {
  const none = Object.fromEntries(FORMAT_ACTIONS.map((action) => [action, false])) as Record<FormatAction, boolean>;
  return { active: { ...none }, possible: { ...none }, linkActive: false };
}

/** How a button's face is drawn: a text (optionally styled like the format it applies) or an icon. */
export type ButtonFace =
  | { text: string; style?: 'bold' | 'italic' | 'underline' | 'strike' }
  | { icon: 'undo' | 'redo' | 'checklist' | 'format' };

export interface ToolbarButton {
  /** A formatting action, or "link": the link dialog. */
  action: FormatAction | 'link';
  face: ButtonFace;
  /** The accessible name. */
  label: string;
  tooltip: string;
  /** Marked pressed while its format is active. */
  showsActive: boolean;
  /** Disabled while the action is not possible. */
  disabledWhenImpossible: boolean;
}

export const TOOLBAR_SEPARATOR = 'separator' as const;
export type ToolbarItem = ToolbarButton | typeof TOOLBAR_SEPARATOR;

function button(
  action: ToolbarButton['action'],
  face: ButtonFace,
  label: string,
  tooltip: string,
  options: Partial<Pick<ToolbarButton, 'showsActive' | 'disabledWhenImpossible'>> = {},
): ToolbarButton {
  return {
    action,
    face,
    label,
    tooltip,
    showsActive: options.showsActive ?? true,
    disabledWhenImpossible: options.disabledWhenImpossible ?? false,
  };
}

const S = TOOLBAR_SEPARATOR;

const MARK_BUTTONS: readonly ToolbarButton[] = [
  button('bold', { text: 'B', style: 'bold' }, 'Bold', 'Bold (Ctrl+B)'),
  button('italic', { text: 'I', style: 'italic' }, 'Italic', 'Italic (Ctrl+I)'),
  button('underline', { text: 'U', style: 'underline' }, 'Underline', 'Underline (Ctrl+U)'),
  button('strike', { text: 'S', style: 'strike' }, 'Strikethrough', 'Strikethrough'),
];

const HEADING_BUTTONS: readonly ToolbarButton[] = [1, 2, 3].map((level) =>
  button(`heading${level}` as FormatAction, { text: `H${level}` }, `Heading ${level}`, `Heading ${level}`),
);

/** The row above the text in the persistent toolbar mode. */
export const FIXED_TOOLBAR_ITEMS: readonly ToolbarItem[] = [
  button('undo', { icon: 'undo' }, 'Undo', 'Undo (Ctrl+Z)', { showsActive: false, disabledWhenImpossible: true }),
  button('redo', { icon: 'redo' }, 'Redo', 'Redo (Ctrl+Y)', { showsActive: false, disabledWhenImpossible: true }),
  S,
  ...MARK_BUTTONS,
  S,
  ...HEADING_BUTTONS,
  S,
  button('bulletList', { text: '•' }, 'Bullet list', 'Bullet List'),
  button('orderedList', { text: '1.' }, 'Numbered list', 'Ordered List'),
  button('taskList', { icon: 'checklist' }, 'Checklist', 'Checklist'),
  S,
  button('blockquote', { text: '"' }, 'Blockquote', 'Blockquote'),
  button('code', { text: '</>' }, 'Inline code', 'Inline Code'),
  button('codeBlock', { text: '{ }' }, 'Code block', 'Code Block'),
  button('horizontalRule', { text: '—' }, 'Horizontal rule', 'Horizontal Rule', { showsActive: false }),
  button('link', { text: 'A', style: 'underline' }, 'Insert link', 'Link'),
];

/** The floating row over a selection in the contextual toolbar mode. */
export const BUBBLE_TOOLBAR_ITEMS: readonly ToolbarItem[] = [
  ...MARK_BUTTONS,
  S,
  ...HEADING_BUTTONS,
  S,
  button('bulletList', { text: '•' }, 'Bullet list', 'Bullet list'),
  button('orderedList', { text: '1.' }, 'Numbered list', 'Numbered list'),
  button('taskList', { icon: 'format' }, 'Checklist', 'Checklist'),
  S,
  button('blockquote', { text: '“' }, 'Quote', 'Quote'),
  button('code', { text: '</>' }, 'Inline code', 'Inline code'),
  button('link', { text: '↗' }, 'Link', 'Link'),
];

/** The floating row's items: the link button only when the editor has a link dialog to open. */
export function bubbleToolbarItems(hasLinkDialog: boolean): ToolbarItem[] {
  return BUBBLE_TOOLBAR_ITEMS.filter((item) => hasLinkDialog || item === S || item.action !== 'link');
}

export interface ButtonState {
  /** aria-pressed: a boolean for buttons that show their format, absent for the others. */
  pressed: boolean | undefined;
  disabled: boolean;
}

/** How one button is drawn at `state`. */
export function toolbarButtonState(item: ToolbarButton, state: FormatState): ButtonState {
  const active = item.action === 'link' ? state.linkActive : state.active[item.action];
  const possible = item.action === 'link' ? true : state.possible[item.action];
  return {
    pressed: item.showsActive ? active : undefined,
    disabled: item.disabledWhenImpossible && !possible,
  };
}
