// The pointer-drag engine: notes and files onto folders, folders within their tree. Built on pointer
// events rather than the browser's own drag and drop, so the page draws every bit of feedback.
import { writable } from 'svelte/store';
import type { Folder } from './records';
import { onVaultLock } from './vaultLock';

export type DragKind = 'note' | 'note-folder' | 'file' | 'file-folder';
export type DragDomain = 'notes' | 'files';
export type DropZone = 'before' | 'into' | 'after';

export interface DropTarget {
  /** A folder id, or ROOT_DROP_ID for a tree's root row. */
  id: string;
  zone: DropZone;
}

export interface DragState {
  active: boolean;
  kind: DragKind | null;
  id: string | null;
  label: string;
  x: number;
  y: number;
  target: DropTarget | null;
}

export interface DragHandlers {
  /** Item kinds: the item was dropped on a folder (null: the root row). */
  onDropItem?: (itemId: string, folderId: string | null) => void;
  /** Folder kinds: move the folder under `parentId` (null: top level) at `index` among its siblings. */
  onMoveFolderTo?: (folderId: string, parentId: string | null, index: number) => void;
}

export const ROOT_DROP_ID = '__root__';
export const DRAG_THRESHOLD_PX = 5;
export const HOVER_EXPAND_MS = 400;
const CLICK_BLOCK_MS = 120;
const ZONE_BEFORE = 0.25;
const ZONE_AFTER = 0.75;

export const IDLE_DRAG: Readonly<DragState> = Object.freeze({
  active: false,
  kind: null,
  id: null,
  label: '',
  x: 0,
  y: 0,
  target: null,
});

export const drag = writable<DragState>({ ...IDLE_DRAG });

interface PendingDrag {
  kind: DragKind;
  id: string;
  label: string;
  domain: DragDomain;
  flatFolders: readonly Folder[];
  handlers: DragHandlers;
  startX: number;
  startY: number;
  started: boolean;
  target: DropTarget | null;
  pointerId: number;
}

let pending: PendingDrag | null = null;

export function isFolderKind(kind: DragKind): boolean {
  return kind === 'note-folder' || kind === 'file-folder';
}

function parentOf(flatFolders: readonly Folder[], id: string): string | null {
  return flatFolders.find((folder) => folder.id === id)?.parent_id ?? null;
}

/** Whether putting `folderId` under `newParentId` would make it its own ancestor. */
export function wouldCreateCycle(flatFolders: readonly Folder[], folderId: string, newParentId: string | null): boolean {
  if (newParentId === folderId) return true;
  const seen = new Set<string>();
  let current: string | null = newParentId;
  while (current !== null && !seen.has(current)) {
    if (current === folderId) return true;
    seen.add(current);
    current = parentOf(flatFolders, current);
  }
  return false;
}

interface DropCandidate {
  domain: string | undefined;
  kind: string | undefined;
  id: string | undefined;
  /** The row's top and height, for the zone of a folder row. */
  top: number;
  height: number;
}

function candidateAt(x: number, y: number): DropCandidate | null {
  const hit = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  const element = hit?.closest<HTMLElement>('[data-drop-domain]');
  if (!element) return null;
  const rect = element.getBoundingClientRect();
  return {
    domain: element.dataset.dropDomain,
    kind: element.dataset.dropKind,
    id: element.dataset.dropId,
    top: rect.top,
    height: rect.height,
  };
}

/** Where a release at (x, y) would land, given the element found there. */
export function resolveDropTarget(
  candidate: DropCandidate | null,
  y: number,
  drag: Pick<PendingDrag, 'kind' | 'id' | 'domain' | 'flatFolders'>,
): DropTarget | null {
  if (!candidate || candidate.domain !== drag.domain || !candidate.id) return null;
  if (!isFolderKind(drag.kind)) return { id: candidate.id, zone: 'into' };
  if (candidate.id === drag.id) return null;
  const isFolderRow = candidate.kind === 'note-folder' || candidate.kind === 'file-folder';
  if (!isFolderRow) return { id: candidate.id, zone: 'into' };
  const r = candidate.height === 0 ? 0.5 : (y - candidate.top) / candidate.height;
  const zone: DropZone = r < ZONE_BEFORE ? 'before' : r > ZONE_AFTER ? 'after' : 'into';
  const newParent = zone === 'into' ? candidate.id : parentOf(drag.flatFolders, candidate.id);
  if (wouldCreateCycle(drag.flatFolders, drag.id, newParent)) return null;
  return { id: candidate.id, zone };
}

/** Calls the drag's handler for a release over `target`. */
export function performDrop(
  drag: Pick<PendingDrag, 'kind' | 'id' | 'flatFolders' | 'handlers'>,
  target: DropTarget,
): void {
  const root = target.id === ROOT_DROP_ID;
  if (!isFolderKind(drag.kind)) {
    drag.handlers.onDropItem?.(drag.id, root ? null : target.id);
    return;
  }
  if (target.id === drag.id) return;
  let newParent: string | null;
  let index: number;
  if (root || target.zone === 'into') {
    newParent = root ? null : target.id;
    index = drag.flatFolders.filter((folder) => (folder.parent_id ?? null) === newParent && folder.id !== drag.id).length;
  } else {
    newParent = parentOf(drag.flatFolders, target.id);
    const siblings = drag.flatFolders.filter(
      (folder) => (folder.parent_id ?? null) === newParent && folder.id !== drag.id,
    );
    const position = siblings.findIndex((folder) => folder.id === target.id);
    index = target.zone === 'before' ? position : position + 1;
  }
  if (wouldCreateCycle(drag.flatFolders, drag.id, newParent)) return;
  drag.handlers.onMoveFolderTo?.(drag.id, newParent, index);
}

// ---- the window listeners of one drag ---------------------------------------------------------

function onPointerMove(event: PointerEvent): void {
  const current = pending;
  if (!current || event.pointerId !== current.pointerId) return;
  if (!current.started) {
    if (Math.hypot(event.clientX - current.startX, event.clientY - current.startY) < DRAG_THRESHOLD_PX) return;
    current.started = true;
    document.body.style.userSelect = 'none';
    document.body.style.cursor = 'grabbing';
  }
  event.preventDefault();
  current.target = resolveDropTarget(candidateAt(event.clientX, event.clientY), event.clientY, current);
  drag.set({
    active: true,
    kind: current.kind,
    id: current.id,
    label: current.label,
    x: event.clientX,
    y: event.clientY,
    target: current.target,
  });
}

function swallowNextClick(): void {
  const swallow = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
    remove();
  };
  const remove = () => {
    window.removeEventListener('click', swallow, true);
    clearTimeout(timer);
  };
  window.addEventListener('click', swallow, true);
  const timer = setTimeout(remove, CLICK_BLOCK_MS);
}

function onPointerUp(event: PointerEvent): void {
  const current = pending;
  if (!current || event.pointerId !== current.pointerId) return;
  endDrag();
  if (!current.started) return;
  swallowNextClick();
  if (current.target) performDrop(current, current.target);
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key === 'Escape' && pending) cancelDrag();
}

// A drag the browser took away (a touch turned scroll, a system gesture), a window that lost the
// focus mid-drag: the release will never come, so nothing may stay half-dragged.
function onAbandon(): void {
  if (pending) cancelDrag();
}

function endDrag(): void {
  if (pending) {
    window.removeEventListener('pointermove', onPointerMove);
    window.removeEventListener('pointerup', onPointerUp);
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('pointercancel', onAbandon);
    window.removeEventListener('blur', onAbandon);
    if (pending.started) {
      document.body.style.userSelect = '';
      document.body.style.cursor = '';
    }
  }
  pending = null;
  cancelHoverExpand();
  drag.set({ ...IDLE_DRAG });
}

/** Ends any drag without dropping: Escape, pointer cancel, window blur, and the lock. */
export function cancelDrag(): void {
  endDrag();
}
// A lock ends a drag at once: its ghost shows a note's title or a file's name.
onVaultLock(cancelDrag);

/** Starts a possible drag from a pointer press on a draggable element (primary button only). */
export function beginDrag(
  kind: DragKind,
  id: string,
  label: string,
  domain: DragDomain,
  flatFolders: readonly Folder[],
  handlers: DragHandlers,
  event: PointerEvent,
): void {
  if (event.button !== 0) return;
  if (pending) endDrag();
  pending = {
    kind,
    id,
    label,
    domain,
    flatFolders,
    handlers,
    startX: event.clientX,
    startY: event.clientY,
    started: false,
    target: null,
    pointerId: event.pointerId,
  };
  window.addEventListener('pointermove', onPointerMove);
  window.addEventListener('pointerup', onPointerUp);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('pointercancel', onAbandon);
  window.addEventListener('blur', onAbandon);
}

// ---- hover expansion (one map for both folder trees) ---------------------------------------------

const hoverTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** Runs `expand` after HOVER_EXPAND_MS unless one already runs for this folder. */
export function scheduleHoverExpand(folderId: string, expand: () => void): void {
  if (hoverTimers.has(folderId)) return;
  hoverTimers.set(
    folderId,
    setTimeout(() => {
      hoverTimers.delete(folderId);
      expand();
    }, HOVER_EXPAND_MS),
  );
}

/** Cancels the hover timer of one folder, or of all when no id is given. */
export function cancelHoverExpand(folderId?: string): void {
  if (folderId === undefined) {
    for (const timer of hoverTimers.values()) clearTimeout(timer);
    hoverTimers.clear();
    return;
  }
  const timer = hoverTimers.get(folderId);
  if (timer !== undefined) clearTimeout(timer);
  hoverTimers.delete(folderId);
}
