// The vault's own templates as the page lists them (the built-in ones live with the notes view).
import { customTemplateChoice, storedTemplateId, type TemplateChoice } from '../notes/templates/builtinTemplates';
import { invokeCommand } from './commands';
import type { NoteTemplate } from './records';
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

/** A stored template as a choice for a new note; null (logged) when it cannot be read. */
export async function fetchTemplateChoice(id: string): Promise<TemplateChoice | null> {
  try {
    return customTemplateChoice(await invokeCommand('get_template', { id: storedTemplateId(id) }));
  } catch (error) {
    console.error('Failed to load template:', error);
    return null;
  }
}

/** A stored template as it is (the dialog that edits it reports the failure itself). */
export async function readTemplate(id: string): Promise<NoteTemplate | null> {
  try {
    return await invokeCommand('get_template', { id: storedTemplateId(id) });
  } catch {
    return null;
  }
}

/** Stores a new template; its id, or null (logged) when the backend refused it. */
export async function saveTemplate(name: string, description: string, body: string): Promise<string | null> {
  let id: string;
  try {
    id = await invokeCommand('create_template', { name, description, body });
  } catch (error) {
    console.error('Failed to save template:', error);
    return null;
  }
  await loadCustomTemplates();
  return id;
}

export async function updateTemplate(id: string, name: string, description: string, body: string): Promise<boolean> {
  try {
    await invokeCommand('update_template', { id: storedTemplateId(id), name, description, body });
  } catch (error) {
    console.error('Failed to update template:', error);
    return false;
  }
  await loadCustomTemplates();
  return true;
}

/** Deletes a stored template; a refusal reaches the caller. */
export async function deleteTemplate(id: string): Promise<void> {
  await invokeCommand('delete_template', { id: storedTemplateId(id) });
  await loadCustomTemplates();
}
