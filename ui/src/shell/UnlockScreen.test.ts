// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake) }));
const { default: UnlockScreen } = await import('./UnlockScreen.svelte');

beforeEach(() => fake.reset());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const status = (fail_count: number, locked: boolean, remaining_seconds: number) => () => ({ fail_count, locked, remaining_seconds });

describe('UnlockScreen', () => {
  it('shows a hard lock without a countdown, keeps unlocking disabled and offers recovery', async () => {
    fake.on('vault_exists', () => true);
    fake.on('rate_limit_status', status(50, true, 9223372036854775807));
    render(UnlockScreen, { onUnlock: vi.fn() });
    const box = await screen.findByRole('status');
    expect(box.textContent).toBe('Hard lock — recovery key required');
    expect((screen.getByLabelText('Password') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Wait...' }) as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Recover vault with recovery key' }));
    expect(screen.getByLabelText('Recovery words')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Recover Vault' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('while a wait follows a failed unlock, the live region reads the failure and the wait', async () => {
    fake.on('vault_exists', () => true);
    fake.on('rate_limit_status', status(4, false, 0));
    fake.on('unlock_vault', () => {
      fake.on('rate_limit_status', status(5, true, 5));
      throw 'Invalid password';
    });
    render(UnlockScreen, { onUnlock: vi.fn() });
    await waitFor(() => expect(fake.callsOf('rate_limit_status')).toHaveLength(1));
    await fireEvent.input(screen.getByLabelText('Password'), { target: { value: 'wrong one' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Unlock Vault' }));
    const box = await screen.findByRole('status');
    expect(box.textContent).toBe('Too many failed attempts. Wait 5s before trying again.');
    const live = document.querySelector('[aria-live="polite"]')!;
    expect(live.textContent?.replace(/\s+/g, ' ').trim()).toBe('Invalid password Locked. Wait 5 seconds.');
  });

  it('starts no wait for a lock with 0 seconds left', async () => {
    fake.on('vault_exists', () => true);
    fake.on('rate_limit_status', status(5, true, 0));
    render(UnlockScreen, { onUnlock: vi.fn() });
    await waitFor(() => expect(fake.callsOf('rate_limit_status')).toHaveLength(1));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('button', { name: 'Unlock Vault' })).toBeTruthy();
  });

  it('switches to unlocking when the vault was created but the unlock after it failed', async () => {
    fake.on('vault_exists', () => false);
    fake.on('rate_limit_status', status(0, false, 0));
    fake.on('unlock_vault', () => {
      throw 'disk full';
    });
    const onUnlock = vi.fn();
    render(UnlockScreen, { onUnlock });
    await fireEvent.input(await screen.findByLabelText('New password'), { target: { value: 'long enough' } });
    await fireEvent.input(screen.getByLabelText('Confirm password'), { target: { value: 'long enough' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create Vault' }));
    await screen.findByRole('button', { name: 'Unlock Vault' });
    expect(screen.getByRole('alert').textContent).toBe('disk full');
    expect(screen.queryByLabelText('Confirm password')).toBeNull();
    expect(fake.callsOf('create_vault')).toHaveLength(1);
    fake.on('unlock_vault', () => null);
    await fireEvent.click(screen.getByRole('button', { name: 'Unlock Vault' }));
    await waitFor(() => expect(onUnlock).toHaveBeenCalledOnce(), { timeout: 2000 });
    expect(fake.callsOf('create_vault')).toHaveLength(1);
  });

  it('sends the recovery words trimmed at both ends only, and shows the fallback text for an empty rejection', async () => {
    fake.on('vault_exists', () => true);
    fake.on('rate_limit_status', status(0, false, 0));
    fake.on('recover_vault_with_key', () => {
      throw '';
    });
    render(UnlockScreen, { onUnlock: vi.fn() });
    await fireEvent.click(await screen.findByRole('button', { name: 'Recover vault with recovery key' }));
    await fireEvent.input(screen.getByLabelText('Recovery words'), { target: { value: '  one  two  ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Recover Vault' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Recovery failed');
    expect(fake.callsOf('recover_vault_with_key')).toEqual([{ words: 'one  two' }]);
  });
});
