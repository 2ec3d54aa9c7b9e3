// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import ModalHarness from './testing/ModalHarness.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function openOuter() {
  const onCloseOuter = vi.fn();
  const onCloseInner = vi.fn();
  render(ModalHarness, { onCloseOuter, onCloseInner });
  const opener = screen.getByRole('button', { name: 'Open dialog' });
  opener.focus();
  await fireEvent.click(opener);
  const dialog = await screen.findByRole('dialog', { name: 'Outer' });
  await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' })));
  return { onCloseOuter, onCloseInner, opener, dialog };
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });

describe('Modal', () => {
  it('is a labelled, described dialog whose first field takes the focus', async () => {
    const { dialog } = await openOuter();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-labelledby')).toBe('grix-modal-title');
    expect(screen.getByText('Outer hint').id).toBe('grix-modal-desc');
  });

  it('keeps Tab inside, skipping disabled buttons until they are enabled', async () => {
    await openOuter();
    const save = screen.getByRole('button', { name: 'Save' });
    save.focus();
    await tab();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));
    await tab(true);
    expect(document.activeElement).toBe(save);
    await fireEvent.click(screen.getByRole('button', { name: 'Enable later' }));
    screen.getByRole('textbox', { name: 'Name' }).focus();
    await tab(true);
    expect(document.activeElement).toBe(save);
    const later = screen.getByRole('button', { name: 'Later' });
    expect(later.hasAttribute('disabled')).toBe(false);
  });

  it('closes on Escape and on the backdrop, not on the panel, and gives the focus back', async () => {
    const { onCloseOuter, opener, dialog } = await openOuter();
    await fireEvent.click(dialog);
    await fireEvent.click(screen.getByText('Outer'));
    expect(onCloseOuter).not.toHaveBeenCalled();
    await fireEvent.click(dialog.parentElement!);
    expect(onCloseOuter).toHaveBeenCalledOnce();
    await waitFor(() => expect(document.activeElement).toBe(opener));
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCloseOuter).toHaveBeenCalledOnce();
  });

  it('lets only the top dialog of two answer Escape, keep the focus, and own unique ids', async () => {
    const { onCloseOuter, onCloseInner } = await openOuter();
    await fireEvent.click(screen.getByRole('button', { name: 'Open inner' }));
    const inner = await screen.findByRole('dialog', { name: 'Inner' });
    await waitFor(() => expect(document.activeElement).toBe(inner));
    const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
    expect(new Set(ids).size).toBe(ids.length);
    await tab();
    expect(document.activeElement).toBe(inner); // the outer trap does not pull the focus out
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCloseInner).toHaveBeenCalledOnce();
    expect(onCloseOuter).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Inner' })).toBeNull());
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCloseOuter).toHaveBeenCalledOnce();
  });

  it.each([
    ['scales and fades in and out', false, [280, 180]],
    ['appears and goes at once under reduced motion', true, []],
  ] as const)('%s', async (_what, reduced, lengths) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce'), media: query }));
    const durations: number[] = [];
    const animate = Element.prototype.animate;
    vi.spyOn(Element.prototype, 'animate').mockImplementation(function (this: Element, keyframes, options) {
      durations.push(typeof options === 'number' ? options : Number(options?.duration ?? 0));
      return animate.call(this, keyframes, options);
    });
    const { dialog } = await openOuter();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(dialog.isConnected).toBe(false));
    // Every moving frame the dialog played, opening and closing: none at all under reduced motion.
    expect([...new Set(durations.filter((d) => d > 0))].sort((a, b) => b - a)).toEqual(lengths);
  });
});
