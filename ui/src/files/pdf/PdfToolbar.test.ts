// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/svelte';
import PdfToolbar from './PdfToolbar.svelte';

afterEach(cleanup);

function showToolbar(currentPage: number, pageCount: number) {
  render(PdfToolbar, {
    currentPage,
    pageCount,
    pageField: String(currentPage),
    scale: 1,
    fitMode: 'width',
    viewMode: 'continuous',
    thumbnailsOpen: false,
    searchOpen: false,
    onGoTo: vi.fn(),
    onPageField: vi.fn(),
    onZoom: vi.fn(),
    onFit: vi.fn(),
    onViewMode: vi.fn(),
    onRotate: vi.fn(),
    onToggleSearch: vi.fn(),
    onToggleThumbnails: vi.fn(),
  });
  return within(screen.getByRole('toolbar', { name: 'PDF controls' }));
}

describe('PdfToolbar', () => {
  it.each([
    ['First page', '⏮'],
    ['Previous page', '←'],
    ['Next page', '→'],
    ['Last page', '⏭'],
    ['Zoom out', '−'],
    ['Zoom in', '+'],
    ['Rotate left', '↺'],
    ['Rotate right', '↻'],
  ])('"%s" shows %s', (name, glyph) => {
    const toolbar = showToolbar(2, 3);
    expect(toolbar.getByRole('button', { name }).textContent?.trim()).toBe(glyph);
  });

  it('on the only page of a document every page move is disabled', () => {
    const toolbar = showToolbar(1, 1);
    for (const name of ['First page', 'Previous page', 'Next page', 'Last page']) {
      expect((toolbar.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect((toolbar.getByLabelText('Current page') as HTMLInputElement).value).toBe('1');
    expect(toolbar.getByText('/ 1')).toBeTruthy();
  });
});
