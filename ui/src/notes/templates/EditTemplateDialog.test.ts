// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../../state/testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../../state/bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

const { default: EditTemplateDialog } = await import('./EditTemplateDialog.svelte');

const STORED_BODY = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'kept' }] }] });

beforeEach(() => {
  fake.reset();
  fake.on('list_templates', () => []);
});
afterEach(() => cleanup());

const saveButton = () => screen.getByRole('button', { name: 'Save Changes' }) as HTMLButtonElement;

describe('EditTemplateDialog', () => {
  it('renames a template and writes back the body exactly as it was read', async () => {
    fake.on('get_template', () => ({ id: 't1', name: 'Weekly', description: 'old', body: STORED_BODY, sort_order: 1, created_at: 1, updated_at: 1 }));
    const onClose = vi.fn();
    render(EditTemplateDialog, { open: true, templateId: 'custom-t1', onClose });
    const name = (await screen.findByLabelText('Name')) as HTMLInputElement;
    await waitFor(() => expect(name.value).toBe('Weekly'));
    await fireEvent.input(name, { target: { value: '  Weekly review ' } });
    await fireEvent.click(saveButton());
    await waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(fake.callsOf('get_template')).toEqual([{ id: 't1' }]);
    expect(fake.callsOf('update_template')).toEqual([{ id: 't1', name: 'Weekly review', description: 'old', body: STORED_BODY }]);
  });

  it('after a failed load shows the failure and cannot save, so the stored body is never replaced', async () => {
    fake.on('get_template', () => {
      throw 'failed to decrypt template body';
    });
    const onClose = vi.fn();
    render(EditTemplateDialog, { open: true, templateId: 't1', onClose });
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load template');
    const name = screen.getByLabelText('Name') as HTMLInputElement;
    expect(name.value).toBe('');
    await fireEvent.input(name, { target: { value: 'A new name' } });
    expect(saveButton().disabled).toBe(true);
    await fireEvent.click(saveButton());
    expect(fake.callsOf('update_template')).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Failed to load template');
  });
});
