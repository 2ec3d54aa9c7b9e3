// The vault's own templates as the page lists them (the built-in ones live with the notes view).
import { invokeCommand } from './commands';
import { customTemplates } from './stores';

/** Reloads `customTemplates`; on failure the list is emptied. */
export async function loadCustomTemplates(): Promise<void> {
  try {
    customTemplates.set(await invokeCommand('list_templates'));
  } catch (error) {
    console.error('Failed to load custom templates:', error);
    customTemplates.set([]);
  }
}

export function clearCustomTemplates(): void {
  customTemplates.set([]);
}
