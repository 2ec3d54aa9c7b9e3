// The vault's own templates as the page lists them (the built-in ones live with the notes view), and
// what a template choice carries into a new note.
import { errorText } from '../errorText';
import { invokeCommand } from '../commands';
import type { NoteTemplate } from '../records';
import { emptyDocument, isNoteDocument, type NoteDocument } from './document';
import { flushEditor } from './editorFlush';
import { customTemplates } from './stores';
import { loadInSession, OVERTAKEN } from '../vaultLock';

/** A template the user can start a note from: built in, or "custom-" and a stored template's id. */
export interface TemplateChoice {
  id: string;
  name: string;
  description: string;
  content: NoteDocument;
}

export const CUSTOM_TEMPLATE_PREFIX = 'custom-';

/**
 * The document of a stored custom template's body. A body that is not a document (unreadable, not
 * JSON, or JSON of another shape) starts the note empty rather than with the stored text.
 */
export function templateContent(body: string): NoteDocument {
  try {
    const parsed: unknown = JSON.parse(body);
    if (isNoteDocument(parsed)) return parsed;
  } catch {
    // Not JSON.
  }
  return emptyDocument();
}

/** A stored template's id as the backend knows it, with or without the picker's prefix. */
export function storedTemplateId(id: string): string {
  return id.startsWith(CUSTOM_TEMPLATE_PREFIX) ? id.slice(CUSTOM_TEMPLATE_PREFIX.length) : id;
}

/** The choice a stored template gives. */
export function customTemplateChoice(template: { id: string; name: string; description: string; body: string }): TemplateChoice {
  return {
    id: CUSTOM_TEMPLATE_PREFIX + template.id,
    name: template.name,
    description: template.description,
    content: templateContent(template.body),
  };
}

/** Reloads `customTemplates`; on failure the list is emptied. */
export async function loadCustomTemplates(): Promise<void> {
  try {
    const list = await loadInSession(() => invokeCommand('list_templates'));
    if (list !== OVERTAKEN) customTemplates.set(list);
  } catch (error) {
    console.error('Failed to load custom templates:', error);
    customTemplates.set([]);
  }
}

/** A stored template as a choice for a new note; null (logged) when it cannot be read. */
export async function fetchTemplateChoice(id: string): Promise<TemplateChoice | null> {
  try {
    const template = await loadInSession(() => invokeCommand('get_template', { id: storedTemplateId(id) }));
    return template === OVERTAKEN ? null : customTemplateChoice(template);
  } catch (error) {
    console.error('Failed to load template:', error);
    return null;
  }
}

/** A stored template as it is (the dialog that edits it reports the failure itself). */
export async function readTemplate(id: string): Promise<NoteTemplate | null> {
  try {
    const template = await loadInSession(() => invokeCommand('get_template', { id: storedTemplateId(id) }));
    return template === OVERTAKEN ? null : template;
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

/** What a note's "Save as Template" dialog first offers as the name: the note's stored title. */
export async function readNoteTitle(noteId: string): Promise<string> {
  try {
    const note = await loadInSession(() => invokeCommand('get_note', { id: noteId }));
    return note === OVERTAKEN ? '' : note.title;
  } catch {
    return '';
  }
}

export const SAVE_TEMPLATE_FAILED_TEXT = 'Failed to save template';

/**
 * Makes a template of the note's stored body, after the open editor has saved what it holds; null
 * once the template exists, else the text the dialog shows.
 */
export async function saveNoteAsTemplate(noteId: string, name: string, description: string): Promise<string | null> {
  try {
    await flushEditor();
    const note = await invokeCommand('get_note', { id: noteId });
    const created = await saveTemplate(name, description, note.body);
    return created !== null ? null : SAVE_TEMPLATE_FAILED_TEXT;
  } catch (failure) {
    return errorText(failure, SAVE_TEMPLATE_FAILED_TEXT);
  }
}
