// An editor on a detached page for tests, with ways to type and select as a person would.
import './editorDom';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { createNoteEditor, type EditorEvent, type NoteEditorEngine, type NoteEditorOptions } from '../editor/engine';
import type { NoteDocument } from '../../state/notes/document';

export interface Harness {
  engine: NoteEditorEngine;
  host: HTMLElement;
  /** The editable element. */
  body: HTMLElement;
  events: EditorEvent['kind'][];
  /** Types `text` one character at a time, through the editor's typing rules. */
  type(text: string): void;
  /** Selects the first occurrence of `text` in the document. */
  select(text: string): void;
  /** Puts the cursor at the end of the first occurrence of `text`. */
  cursorAfter(text: string): void;
  destroy(): void;
}

function editorOf(body: HTMLElement): Editor {
  return (body as HTMLElement & { editor: Editor }).editor;
}

function findText(editor: Editor, text: string): { from: number; to: number } {
  let found: { from: number; to: number } | null = null;
  editor.state.doc.descendants((node, pos) => {
    if (found || !node.isText || node.text === undefined) return;
    const at = node.text.indexOf(text);
    if (at >= 0) found = { from: pos + at, to: pos + at + text.length };
  });
  if (!found) throw new Error(`"${text}" is not in the document`);
  return found;
}

export function createHarness(document?: NoteDocument, options: Partial<NoteEditorOptions> = {}): Harness {
  const host = window.document.createElement('div');
  window.document.body.appendChild(host);
  const engine = createNoteEditor({ element: host, ...options });
  if (document) engine.setDocument(document);
  const body = host.querySelector<HTMLElement>('[contenteditable]');
  if (!body) throw new Error('the editor made no editable element');
  const events: EditorEvent['kind'][] = [];
  engine.listen((event) => events.push(event.kind));
  const editor = () => editorOf(body);
  return {
    engine,
    host,
    body,
    events,
    type(text) {
      for (const character of text) {
        const { view } = editor();
        const { from, to } = view.state.selection;
        const handled = view.someProp('handleTextInput', (f) => f(view, from, to, character, () => view.state.tr));
        if (!handled) view.dispatch(view.state.tr.insertText(character, from, to));
      }
    },
    select(text) {
      const { view } = editor();
      const { from, to } = findText(editor(), text);
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
    },
    cursorAfter(text) {
      const { view } = editor();
      const { to } = findText(editor(), text);
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, to)));
    },
    destroy() {
      engine.destroy();
      host.remove();
    },
  };
}
