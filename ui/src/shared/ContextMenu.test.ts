// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import ContextMenu from './ContextMenu.svelte';
import { clampMenuPosition, placeSubmenu, type ContextMenuItem } from './contextMenu';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('menu placement', () => {
  it.each([
    ['room enough', [100, 100, 200, 150], { left: 100, top: 100 }],
    ['near the right edge', [1100, 100, 200, 150], { left: 992, top: 100 }],
    ['near the bottom edge', [100, 700, 200, 150], { left: 100, top: 642 }],
    ['larger than the window', [10, 10, 1300, 900], { left: 8, top: 8 }],
  ])('%s', (_name, [x, y, w, h], expected) => {
    expect(clampMenuPosition(x!, y!, w!, h!, 1200, 800)).toEqual(expected);
  });

  it('opens a submenu to the left when it would leave the window on the right', () => {
    expect(placeSubmenu({ left: 900, right: 1100, top: 100 }, 3, 1200, 800)).toEqual({ left: 718, top: 100 });
    expect(placeSubmenu({ left: 100, right: 300, top: 760 }, 3, 1200, 800)).toEqual({ left: 302, top: 676 });
  });
});

describe('ContextMenu', () => {
  function open(items: ContextMenuItem[]) {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(ContextMenu, { x: 40, y: 50, items, onClose });
    return { onClose };
  }

  it('runs an action, then closes on the next frame', async () => {
    const action = vi.fn();
    const { onClose } = open([{ label: 'Rename', shortcut: 'F2', action }, { label: '---' }, { label: 'Delete', danger: true }]);
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['Rename F2', 'Delete']);
    expect(screen.getByRole('separator')).toBeTruthy();
    await fireEvent.click(screen.getByRole('menuitem', { name: /Rename/ }));
    expect(action).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(20);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('stays open for a disabled item and for an item with children', async () => {
    const action = vi.fn();
    const { onClose } = open([
      { label: 'Locked', disabled: true, action },
      { label: 'Move to', children: [{ label: 'Work', checked: true, action }] },
    ]);
    await vi.advanceTimersByTimeAsync(60);
    await fireEvent.click(screen.getByRole('menuitem', { name: /Locked/ }));
    await fireEvent.click(screen.getByRole('menuitem', { name: /Move to/ }));
    await vi.advanceTimersByTimeAsync(20);
    expect(action).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.pointerEnter(screen.getByRole('menuitem', { name: /Move to/ }));
    const sub = await screen.findByRole('menuitem', { name: /Work/ });
    expect(sub.textContent).toContain('✓');
    expect(screen.getByRole('menuitem', { name: /Move to/ }).classList.contains('active')).toBe(true);
  });

  it('ignores clicks outside for 50 ms, then closes on them and on Escape', async () => {
    const { onClose } = open([{ label: 'One', action: () => {} }]);
    await fireEvent.click(document.body);
    expect(onClose).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    await fireEvent.click(document.body);
    expect(onClose).toHaveBeenCalledOnce();
    await fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
