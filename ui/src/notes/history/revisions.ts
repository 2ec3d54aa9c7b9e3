// The page's revision functions: each calls one command, logs its own failure and never rejects.
import { invokeCommand } from '../../state/commands';
import { markStorageChanged } from '../../state/files';
import { revisionList } from '../../state/stores';
import { trimWhiteSpace } from '../../shared/bodyText';
import { errorText } from '../../state/errorText';

/** What a failed restore shows when the backend's refusal carries no text. */
export const RESTORE_FAILED_TEXT = 'Failed to restore revision';

/** Replaces `revisionList` with the note's revisions, newest first (empty on failure). */
export async function loadRevisions(noteId: string): Promise<void> {
  try {
    revisionList.set(await invokeCommand('list_revisions', { noteId }));
  } catch (error) {
    console.error('Failed to load revisions:', error);
    revisionList.set([]);
  }
}

/** Keeps the note's current body as a new revision; yields whether that worked. */
export async function captureRevision(noteId: string): Promise<boolean> {
  try {
    await invokeCommand('capture_revision', { noteId });
    return true;
  } catch (error) {
    console.error('Failed to capture revision:', error);
    return false;
  }
}

/** The revision's body text, or null when it cannot be read. */
export async function readRevisionBody(revisionId: number): Promise<string | null> {
  try {
    return await invokeCommand('get_revision', { revisionId });
  } catch (error) {
    console.error('Failed to get revision:', error);
    return null;
  }
}

/** The revision's body text, or an empty text when it cannot be read. */
export async function readRevision(revisionId: number): Promise<string> {
  return (await readRevisionBody(revisionId)) ?? '';
}

/**
 * Makes the revision the body of `noteId`, its note; null when that worked, else the failure's text
 * (logged). The backend keeps the body being replaced as a revision first. When the revision is gone
 * meanwhile (a capture with a full history pruned it), `knownBody`, its text read before, is written
 * over the note instead, after the current version is kept.
 */
export async function restoreRevision(revisionId: number, noteId: string | null, knownBody: string | null): Promise<string | null> {
  try {
    await invokeCommand('restore_revision', { revisionId });
    markStorageChanged();
    return null;
  } catch (error) {
    if (knownBody === null || noteId === null || !(await captureRevision(noteId))) {
      console.error('Failed to restore revision:', error);
      return errorText(error, RESTORE_FAILED_TEXT);
    }
  }
  try {
    const note = await invokeCommand('get_note', { id: noteId });
    await invokeCommand('update_note', { id: noteId, title: note.title, body: knownBody, folderId: note.folder_id ?? null });
    markStorageChanged();
    return null;
  } catch (error) {
    console.error('Failed to restore revision:', error);
    return errorText(error, RESTORE_FAILED_TEXT);
  }
}

export async function deleteRevision(revisionId: number): Promise<void> {
  try {
    await invokeCommand('delete_revision', { revisionId });
  } catch (error) {
    console.error('Failed to delete revision:', error);
  }
}

/** "Current" for the newest of `count` revisions, else "Rev {k}" counting up from the oldest. */
export function revisionName(position: number, count: number): string {
  return position === 0 ? 'Current' : `Rev ${count - position}`;
}

export function revisionCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'revision' : 'revisions'}`;
}

const LINE_ENDING_TYPES = new Set<unknown>(['paragraph', 'heading', 'listItem']);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The text of a list of nodes: each text node's text and one blank, each node's children (their
 * own text, trimmed), and a line break after each paragraph, heading and list item; the whole
 * trimmed. Lists and quotes add no break of their own, so the text after one follows its last item.
 */
function extract(nodes: unknown[]): string {
  // An explicit stack: a stored body may nest deeper than the call stack allows.
  type Frame = { nodes: unknown[]; index: number; text: string; owner: Record<string, unknown> | null };
  const stack: Frame[] = [{ nodes, index: 0, text: '', owner: null }];
  for (;;) {
    const frame = stack[stack.length - 1]!;
    if (frame.index >= frame.nodes.length) {
      const text = trimWhiteSpace(frame.text);
      stack.pop();
      const parent = stack[stack.length - 1];
      if (parent === undefined) return text;
      parent.text += text;
      if (LINE_ENDING_TYPES.has(frame.owner?.type)) parent.text += '\n';
      continue;
    }
    const node = frame.nodes[frame.index++];
    if (!isRecord(node)) continue;
    if (node.type === 'text' && typeof node.text === 'string' && node.text !== '') frame.text += `${node.text} `;
    if (Array.isArray(node.content)) stack.push({ nodes: node.content, index: 0, text: '', owner: node });
    else if (LINE_ENDING_TYPES.has(node.type)) frame.text += '\n';
  }
}

/**
 * The text a revision preview shows: for a document, its text with a line break after each
 * paragraph, heading and list item; any other body as it is.
 */
export function revisionPreviewText(body: string): string {
  if (body === '') return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body;
  }
  if (!isRecord(parsed) || parsed.type !== 'doc' || !Array.isArray(parsed.content)) return body;
  return extract(parsed.content);
}
