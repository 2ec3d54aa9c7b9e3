// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import type { Attachment } from '../state/records';

const fake = createFakeBackend();
const saveDialog = vi.fn();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake), openDialog: vi.fn(), saveDialog: (o: unknown) => saveDialog(o) }));

const { default: MediaViewer } = await import('./MediaViewer.svelte');
const { liveObjectUrlCount } = await import('../state/objectUrls');
const { resetFileLibrary } = await import('../state/files');
const { clearVaultState } = await import('../state/session');

const file = (id: string, name: string, mime_type: string, size_plaintext = 11): Attachment => ({
  id, name, mime_type, size_plaintext, created_at: 0, folder_id: null, tags: [],
});
const encode = (text: string) => new TextEncoder().encode(text);

let contents: Map<string, Uint8Array>;
beforeEach(() => {
  fake.reset();
  contents = new Map();
  fake.on('get_attachment', ({ fileId }) => {
    const bytes = contents.get(fileId as string);
    if (!bytes) throw 'Query returned no rows';
    return bytes;
  });
});
afterEach(() => {
  cleanup();
  resetFileLibrary();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const key = (k: string) => fireEvent.keyDown(window, { key: k });

function show(attachment: Attachment, bytes: Uint8Array) {
  contents.set(attachment.id, bytes);
  const onClose = vi.fn();
  const view = render(MediaViewer, { open: true, attachment, onClose });
  return { ...view, onClose };
}

describe('MediaViewer', () => {
  it('zooms an image within 25% and 500%, re-centres and resets it', async () => {
    show(file('p', 'photo.png', 'image/png'), new Uint8Array([137, 80, 78, 71]));
    const image = await screen.findByRole('img', { name: 'photo.png' });
    const toolbar = screen.getByRole('toolbar', { name: 'Image controls' });
    expect(toolbar.textContent).toContain('100%');
    for (let i = 0; i < 20; i += 1) await fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(toolbar.textContent).toContain('500%');
    for (let i = 0; i < 20; i += 1) await key('-');
    expect(toolbar.textContent).toContain('25%');
    await key('=');
    await fireEvent.click(screen.getByRole('button', { name: 'Rotate right' }));
    expect(image.style.transform).toBe('translate(0px, 0px) rotate(90deg) scale(0.5)');
    await key('0');
    expect(image.style.transform).toBe('translate(0px, 0px) rotate(0deg) scale(1)');
  }, 20_000);

  it('hides the filter panel with F, shows it again with Escape, and closes on the next Escape', async () => {
    const { onClose } = show(file('p', 'photo.png', 'image/png'), new Uint8Array([1]));
    await screen.findByRole('complementary', { name: 'Optics' });
    const toggle = screen.getByRole('button', { name: 'Filters' });
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    await key('f');
    await waitFor(() => expect(screen.queryByRole('complementary', { name: 'Optics' })).toBeNull());
    await key('Escape');
    await screen.findByRole('complementary', { name: 'Optics' });
    expect(onClose).not.toHaveBeenCalled();
    await key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('applies the filters in order and puts them back with Reset Filters', async () => {
    show(file('p', 'photo.png', 'image/png'), new Uint8Array([1]));
    const image = await screen.findByRole('img', { name: 'photo.png' });
    await fireEvent.input(screen.getByRole('slider', { name: /Blur/ }), { target: { value: '4' } });
    await fireEvent.input(screen.getByRole('slider', { name: /Hue Rotate/ }), { target: { value: '90' } });
    expect(image.style.filter).toBe(
      'grayscale(0%) sepia(0%) blur(4px) brightness(100%) contrast(100%) hue-rotate(90deg) invert(0%) saturate(100%)',
    );
    expect(screen.getByText('4px')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Reset Filters' }));
    expect(image.style.filter).toContain('blur(0px)');
  });

  it('shows text as text, counts its lines and copies it', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const name = '<b>bold</b>.txt';
    show(file('t', name, 'text/plain'), encode('<img src=x onerror=alert(1)>\nline two'));
    await screen.findByText('2 lines · 11 B');
    expect(document.querySelector('.viewer-shell img')).toBeNull();
    expect(screen.getByRole('heading', { name }).textContent).toBe(name);
    expect(document.querySelector('pre')!.textContent).toBe('<img src=x onerror=alert(1)>\nline two');
    await fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    expect(writeText).toHaveBeenCalledWith('<img src=x onerror=alert(1)>\nline two');
    await screen.findByRole('button', { name: 'Copied' });
  });

  it('shows the load failure and the fallback card after a successful read', async () => {
    const onClose = vi.fn();
    const view = render(MediaViewer, { open: true, attachment: file('gone', 'gone.bin', 'application/octet-stream'), onClose });
    expect((await screen.findByRole('alert')).textContent).toContain('Failed to load attachment');
    contents.set('b', new Uint8Array([1]));
    await view.rerender({ open: true, attachment: file('b', 'data.bin', 'application/octet-stream'), onClose });
    await screen.findByText('Preview not available for this file type');
    saveDialog.mockResolvedValueOnce('/tmp/out.bin');
    await fireEvent.click(screen.getByRole('button', { name: 'Export File' }));
    await waitFor(() => expect(fake.callsOf('export_attachment')).toEqual([{ fileId: 'b', destPath: '/tmp/out.bin' }]));
    expect(saveDialog).toHaveBeenCalledWith({ defaultPath: 'data.bin' });
  });

  it.each(['Export file', 'Export File'])('shows a failed export from its %s button as the files page does', async (name) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('export_attachment', () => {
      throw 'Permission denied (os error 13)';
    });
    show(file('b', 'data.bin', 'application/octet-stream'), new Uint8Array([1]));
    await screen.findByText('Preview not available for this file type');
    saveDialog.mockResolvedValueOnce('/read-only/data.bin');
    await fireEvent.click(screen.getByRole('button', { name }));
    const alert = await screen.findByText('Export failed: Permission denied (os error 13)');
    expect(alert.getAttribute('role')).toBe('alert');
    expect(screen.getByRole('dialog', { name: 'data.bin' })).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3000);
    expect(screen.queryByText(/^Export failed/)).toBeNull();
    expect(errors).toHaveBeenCalledWith('Failed to export attachment:', 'Permission denied (os error 13)');
  });

  it('never shows the first file when a second was opened while the first was loading', async () => {
    let releaseFirst!: () => void;
    fake.on('get_attachment', ({ fileId }) =>
      fileId === 'a'
        ? new Promise((resolve) => (releaseFirst = () => resolve(encode('first file'))))
        : encode('second file'),
    );
    const onClose = vi.fn();
    const view = render(MediaViewer, { open: true, attachment: file('a', 'a.txt', 'text/plain'), onClose });
    await waitFor(() => expect(fake.callsOf('get_attachment')).toHaveLength(1));
    await view.rerender({ open: true, attachment: file('b', 'b.txt', 'text/plain'), onClose });
    await screen.findByText('second file');
    releaseFirst();
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByText('first file')).toBeNull();
    expect(screen.getByText('second file')).toBeTruthy();
  });

  it('revokes its object URL when it goes away and when the vault locks', async () => {
    const first = show(file('p', 'photo.png', 'image/png'), new Uint8Array([1]));
    await screen.findByRole('img', { name: 'photo.png' });
    expect(liveObjectUrlCount()).toBe(1);
    first.unmount();
    expect(liveObjectUrlCount()).toBe(0);

    show(file('q', 'clip.mp4', 'video/mp4'), new Uint8Array([1]));
    await waitFor(() => expect(document.querySelector('video')).not.toBeNull());
    expect(liveObjectUrlCount()).toBe(1);
    clearVaultState();
    await waitFor(() => expect(document.querySelector('video')).toBeNull());
    expect(liveObjectUrlCount()).toBe(0);
  });

  it('drives the player: speed, mute after the volume went to 0, and no seek without a duration', async () => {
    show(file('s', 'song.wav', 'audio/wav'), new Uint8Array([1]));
    const audio = await waitFor(() => {
      const element = document.querySelector('audio');
      if (!element) throw new Error('no audio yet');
      return element;
    });
    await fireEvent.click(screen.getByRole('button', { name: '1.5x' }));
    expect(audio.playbackRate).toBe(1.5);
    expect(screen.getByRole('button', { name: '1.5x' }).getAttribute('aria-pressed')).toBe('true');
    const volume = screen.getByRole('slider', { name: 'Volume' }) as HTMLInputElement;
    await fireEvent.input(volume, { target: { value: '0' } });
    expect(audio.volume).toBe(0);
    await fireEvent.click(screen.getByRole('button', { name: 'Mute' }));
    expect(audio.muted).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Unmute' }));
    expect(audio.muted).toBe(false);
    expect(audio.volume).toBe(1);
    expect(volume.value).toBe('1');
    await key('ArrowRight');
    expect(audio.currentTime).toBe(0);
    expect(screen.getByText('0:00 / 0:00')).toBeTruthy();
  });
});
