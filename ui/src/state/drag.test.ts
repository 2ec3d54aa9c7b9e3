// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  beginDrag,
  cancelDrag,
  drag,
  performDrop,
  resolveDropTarget,
  wouldCreateCycle,
  ROOT_DROP_ID,
} from './drag';
import type { Folder } from './records';

const f = (id: string, parent_id: string | null, sort_order: number): Folder => ({ id, name: id, parent_id, sort_order });
// A (B (C)), D, E at the top level
const tree = [f('A', null, 0), f('D', null, 1), f('E', null, 2), f('B', 'A', 0), f('C', 'B', 0)];

function pointer(type: string, x: number, y: number, extra: Partial<PointerEventInit> = {}): PointerEvent {
  return new PointerEvent(type, { clientX: x, clientY: y, button: 0, pointerId: 1, bubbles: true, cancelable: true, ...extra });
}

afterEach(() => {
  cancelDrag();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('wouldCreateCycle', () => {
  it.each([
    ['A', 'A', true],
    ['A', 'C', true],
    ['B', null, false],
    ['C', 'D', false],
    ['D', 'C', false],
  ] as const)('%s under %s: %s', (folder, parent, expected) => {
    expect(wouldCreateCycle(tree, folder, parent)).toBe(expected);
  });

  it('ends on a parent loop in the list itself', () => {
    expect(wouldCreateCycle([f('x', 'y', 0), f('y', 'x', 0)], 'z', 'x')).toBe(false);
  });
});

describe('resolveDropTarget', () => {
  const row = (id: string) => ({ domain: 'notes', kind: 'note-folder', id, top: 100, height: 40 });
  const folderDrag = { kind: 'note-folder' as const, id: 'A', domain: 'notes' as const, flatFolders: tree };

  it.each([
    ['the upper quarter', 'D', 105, { id: 'D', zone: 'before' }],
    ['the middle', 'D', 120, { id: 'D', zone: 'into' }],
    ['the lower quarter', 'D', 135, { id: 'D', zone: 'after' }],
    ['its own row', 'A', 120, null],
    ['a row of its subtree', 'C', 135, null],
  ])('a folder over %s of %s', (_what, id, y, expected) => {
    expect(resolveDropTarget(row(id), y, folderDrag)).toEqual(expected);
  });

  it('gives notes only "into", and nothing across domains', () => {
    const noteDrag = { kind: 'note' as const, id: 'n', domain: 'notes' as const, flatFolders: tree };
    expect(resolveDropTarget(row('D'), 101, noteDrag)).toEqual({ id: 'D', zone: 'into' });
    expect(resolveDropTarget({ ...row('D'), domain: 'files' }, 120, noteDrag)).toBeNull();
    expect(resolveDropTarget({ domain: 'notes', kind: 'note-root', id: ROOT_DROP_ID, top: 0, height: 0 }, 0, folderDrag)).toEqual({
      id: ROOT_DROP_ID,
      zone: 'into',
    });
  });
});

describe('performDrop', () => {
  const moves: unknown[] = [];
  const handlers = { onMoveFolderTo: (...args: unknown[]) => moves.push(args) };
  const drop = (id: string, target: { id: string; zone: 'before' | 'into' | 'after' }) => {
    moves.length = 0;
    performDrop({ kind: 'note-folder', id, flatFolders: tree, handlers }, target);
    return moves[0];
  };

  it('places folders by zone', () => {
    expect(drop('D', { id: ROOT_DROP_ID, zone: 'into' })).toEqual(['D', null, 2]); // last at the top level
    expect(drop('D', { id: 'E', zone: 'before' })).toEqual(['D', null, 1]); // stays where it is
    expect(drop('D', { id: 'E', zone: 'after' })).toEqual(['D', null, 2]); // one place down
    expect(drop('E', { id: 'B', zone: 'into' })).toEqual(['E', 'B', 1]);
    expect(drop('A', { id: 'C', zone: 'into' })).toBeUndefined();
  });
});

describe('a pointer drag', () => {
  function setUp() {
    document.body.innerHTML = `
      <div id="card">note</div>
      <div id="row" data-drop-domain="notes" data-drop-kind="note-folder" data-drop-id="D">D</div>`;
    const dropped: unknown[] = [];
    const row = document.getElementById('row')!;
    vi.spyOn(document, 'elementFromPoint').mockImplementation((_x, y) => (y > 50 ? row : document.body));
    vi.spyOn(row, 'getBoundingClientRect').mockReturnValue({ top: 60, height: 40 } as DOMRect);
    beginDrag('note', 'n1', 'My note', 'notes', tree, { onDropItem: (...a) => dropped.push(a) }, pointer('pointerdown', 10, 10));
    return { dropped };
  }

  it('starts after 5 px, drops on release and swallows the click that follows', () => {
    const { dropped } = setUp();
    window.dispatchEvent(pointer('pointermove', 13, 13)); // 4.2 px
    expect(get(drag).active).toBe(false);
    window.dispatchEvent(pointer('pointermove', 10, 80));
    expect(get(drag)).toMatchObject({ active: true, kind: 'note', label: 'My note', target: { id: 'D', zone: 'into' } });
    window.dispatchEvent(pointer('pointerup', 10, 80));
    expect(dropped).toEqual([['n1', 'D']]);
    expect(get(drag).active).toBe(false);
    const clicked = vi.fn();
    document.getElementById('row')!.addEventListener('click', clicked);
    document.getElementById('row')!.click();
    expect(clicked).not.toHaveBeenCalled();
    document.getElementById('row')!.click();
    expect(clicked).toHaveBeenCalledOnce();
  });

  it('is an ordinary click below the threshold', () => {
    const { dropped } = setUp();
    window.dispatchEvent(pointer('pointermove', 12, 12));
    window.dispatchEvent(pointer('pointerup', 12, 12));
    const clicked = vi.fn();
    document.getElementById('card')!.addEventListener('click', clicked);
    document.getElementById('card')!.click();
    expect(clicked).toHaveBeenCalledOnce();
    expect(dropped).toEqual([]);
  });

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['pointercancel', () => window.dispatchEvent(pointer('pointercancel', 10, 80))],
    ['window blur', () => window.dispatchEvent(new Event('blur'))],
    ['the lock', () => cancelDrag()],
  ])('is cancelled by %s without a drop', (_name, cancel) => {
    const { dropped } = setUp();
    window.dispatchEvent(pointer('pointermove', 10, 80));
    expect(get(drag).active).toBe(true);
    cancel();
    expect(get(drag)).toMatchObject({ active: false, label: '', target: null });
    expect(document.body.style.cursor).toBe('');
    window.dispatchEvent(pointer('pointerup', 10, 80));
    expect(dropped).toEqual([]);
  });

  it('ignores presses of other buttons', () => {
    beginDrag('note', 'n', 'x', 'notes', tree, {}, pointer('pointerdown', 0, 0, { button: 2 }));
    window.dispatchEvent(pointer('pointermove', 50, 50));
    expect(get(drag).active).toBe(false);
  });
});
