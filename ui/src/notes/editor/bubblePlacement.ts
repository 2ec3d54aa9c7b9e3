// Where the floating formatting toolbar stands, if anywhere.
import type { ScreenPoint } from './engine';

/** What the placement needs of the editor (the engine provides it). */
export interface BubbleTarget {
  hasFocus(): boolean;
  selectionIsEmpty(): boolean;
  selectionInCodeBlock(): boolean;
  selectionAnchor(): ScreenPoint | null;
}

/** Room between the toolbar's lower edge and the selection's top. */
export const BUBBLE_GAP_PX = 9;

export interface BubblePlacement {
  /** The toolbar is centred on this x (window coordinates). */
  centerX: number;
  /** The toolbar's lower edge (window coordinates). */
  bottomY: number;
}

/**
 * The toolbar's place over the selection, or null while it hides: no editor, no focus, an empty
 * selection, a selection in a code block, or a selection whose position cannot be measured.
 */
export function bubbleToolbarPlacement(editor: BubbleTarget | null): BubblePlacement | null {
  if (!editor || !editor.hasFocus() || editor.selectionIsEmpty() || editor.selectionInCodeBlock()) return null;
  const anchor = editor.selectionAnchor();
  if (!anchor) return null;
  return { centerX: anchor.x, bottomY: anchor.y - BUBBLE_GAP_PX };
}

/** Least room kept between the toolbar and the window's side edges. */
export const BUBBLE_EDGE_PX = 8;

/**
 * The x on which a toolbar `width` wide is centred so that it stays whole inside a window
 * `viewportWidth` wide: over the selection where there is room, else pushed in from the edge it
 * would cross. A toolbar wider than the window keeps to the left edge.
 */
export function clampBubbleCenter(centerX: number, width: number, viewportWidth: number): number {
  const half = width / 2;
  const right = viewportWidth - BUBBLE_EDGE_PX - half;
  const left = BUBBLE_EDGE_PX + half;
  return Math.max(left, Math.min(centerX, right));
}

/**
 * After the editor lost the focus: whether the toolbar stays, which it does only when the focus went
 * into the toolbar itself (a click on one of its buttons).
 */
export function bubbleKeepsFocus(toolbar: Element | null, focused: Element | null): boolean {
  return toolbar !== null && focused !== null && toolbar.contains(focused);
}
