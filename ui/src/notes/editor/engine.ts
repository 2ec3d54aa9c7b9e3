// The one owner of the editor engine (Tiptap on ProseMirror). Components create a NoteEditorEngine
// on their element, give it documents, read its JSON and run the formatting actions through it;
// nothing else in the page touches the library, so a change of engine stays inside this folder.
import { Editor, getSchema, getTextSerializersFromSchema, type ChainedCommands, type TextSerializer } from '@tiptap/core';
import { history } from '@tiptap/pm/history';
import { Schema, type Node as ProseMirrorNode } from '@tiptap/pm/model';
import { EditorState, Selection } from '@tiptap/pm/state';
import {
  emptyDocument,
  noteOutline,
  plainTextDocument,
  serializeNoteBody,
  type NoteDocument,
  type OutlineEntry,
} from '../../state/notes/document';
import { scrollMotion } from '../../styles/revealTransition';
import { countWords, type TextCounts } from './noteMeta';
import { EDITOR_ATTRIBUTES, EDITOR_EXTENSIONS } from './extensions';
import { FORMAT_ACTIONS, type FormatAction, type FormatState } from './formatting';
import { holdsAsStored, isBareDocument } from './storedDocument';

/** Where the menu's Paste reads from; the page's clipboard unless a test gives its own. */
export interface ClipboardReader {
  readText(): Promise<string>;
}

export type EditorEventKind =
  /** The user changed the document (loading a document never counts). */
  | 'change'
  /** Anything a toolbar shows may have changed: a transaction, a selection, a new document. */
  | 'state'
  | 'focus'
  | 'blur';

export interface EditorEvent {
  kind: EditorEventKind;
  /** The DOM focus event of a focus or blur (its `relatedTarget` says where the focus went). */
  focusEvent?: FocusEvent;
}

export type EditorListener = (event: EditorEvent) => void;

/** Whether a document given to the editor shows; when not, what stopped the editor drawing it. */
export type DocumentShown = { shown: true } | { shown: false; error: unknown };

export interface NoteEditorOptions {
  /** The element the editable area is placed in. */
  element: HTMLElement;
  /** A right-click inside the text; the browser's own menu is always suppressed there. */
  onContextMenu?: (event: MouseEvent) => void;
  clipboard?: ClipboardReader;
}

/** A point in window coordinates. */
export interface ScreenPoint {
  x: number;
  y: number;
}

type CommandStep = (chain: ChainedCommands) => ChainedCommands;

interface ActionRule {
  command: CommandStep;
  /** The type (and attributes) `isActive` asks about; absent for actions never shown active. */
  active?: [string, Record<string, unknown>?];
}

const ACTIONS: Record<FormatAction, ActionRule> = {
  undo: { command: (c) => c.undo() },
  redo: { command: (c) => c.redo() },
  bold: { command: (c) => c.toggleBold(), active: ['bold'] },
  italic: { command: (c) => c.toggleItalic(), active: ['italic'] },
  underline: { command: (c) => c.toggleUnderline(), active: ['underline'] },
  strike: { command: (c) => c.toggleStrike(), active: ['strike'] },
  heading1: { command: (c) => c.toggleHeading({ level: 1 }), active: ['heading', { level: 1 }] },
  heading2: { command: (c) => c.toggleHeading({ level: 2 }), active: ['heading', { level: 2 }] },
  heading3: { command: (c) => c.toggleHeading({ level: 3 }), active: ['heading', { level: 3 }] },
  bulletList: { command: (c) => c.toggleBulletList(), active: ['bulletList'] },
  orderedList: { command: (c) => c.toggleOrderedList(), active: ['orderedList'] },
  taskList: { command: (c) => c.toggleTaskList(), active: ['taskList'] },
  blockquote: { command: (c) => c.toggleBlockquote(), active: ['blockquote'] },
  code: { command: (c) => c.toggleCode(), active: ['code'] },
  codeBlock: { command: (c) => c.toggleCodeBlock(), active: ['codeBlock'] },
  horizontalRule: { command: (c) => c.setHorizontalRule() },
};

let schema: Schema | null = null;

/** Whether the editor can hold `document` as it is (known node and mark types, valid nesting). */
export function isEditorDocument(document: unknown): boolean {
  schema ??= getSchema(EDITOR_EXTENSIONS);
  try {
    schema.nodeFromJSON(document).check();
    return true;
  } catch {
    return false;
  }
}

function pasteEvent(): ClipboardEvent {
  return typeof ClipboardEvent === 'function' ? new ClipboardEvent('paste') : (new Event('paste') as ClipboardEvent);
}

function runDocumentCommand(name: 'cut' | 'copy' | 'paste'): void {
  // Deprecated but still the only way to reach the engine's own clipboard handling from a menu.
  if (typeof document.execCommand === 'function') document.execCommand(name);
}

const BLOCK_SEPARATOR = '\n\n';

/**
 * The plain text of one top-level block as the whole document's text has it (after the separator
 * that precedes the block): every block inside it starts with the separator, and leaf nodes with a
 * text rule (a hard break) give their text.
 */
function topLevelBlockText(block: ProseMirrorNode, serializers: Record<string, TextSerializer>): string {
  let text = '';
  const range = { from: 0, to: block.content.size };
  block.descendants((node, pos, parent, index) => {
    if (node.isBlock) text += BLOCK_SEPARATOR;
    const serializer = serializers[node.type.name];
    if (serializer) {
      if (parent) text += serializer({ node, pos, parent, index, range });
      return false;
    }
    if (node.isText) text += node.text ?? '';
    return true;
  });
  return text;
}

let throwawaySchema: Schema | null = null;

/**
 * The undo history keeps, for the whole page, the plugin list of the last state it recorded a step
 * of; through that list's plugins it reaches the last editor, its document and its view (and so the
 * workspace the view was mounted in), long after the editor was destroyed. One step through a
 * throwaway state with a history of its own makes the cache point there instead.
 */
function releaseHistoryCache(): void {
  throwawaySchema ??= new Schema({ nodes: { doc: { content: 'text*' }, text: {} } });
  const state = EditorState.create({ schema: throwawaySchema, plugins: [history()] });
  state.apply(state.tr.insertText(' '));
}

export class NoteEditorEngine {
  private readonly editor: Editor;
  // Counts per top-level block: the engine keeps unchanged blocks as the same objects, so typing in
  // a long note recounts only the block being typed in.
  private blockCounts = new WeakMap<ProseMirrorNode, TextCounts>();
  private serializers: Record<string, TextSerializer> | null = null;
  private readonly listeners = new Set<EditorListener>();
  private readonly clipboard: ClipboardReader | undefined;
  private destroyed = false;

  constructor(options: NoteEditorOptions) {
    this.clipboard = options.clipboard;
    this.editor = new Editor({
      element: options.element,
      extensions: EDITOR_EXTENSIONS,
      content: emptyDocument(),
      editorProps: {
        attributes: EDITOR_ATTRIBUTES,
        handleDOMEvents: {
          click: (_view, event) => this.onLinkClick(event),
          auxclick: (_view, event) => this.onLinkClick(event),
          contextmenu: (_view, event) => {
            event.preventDefault();
            options.onContextMenu?.(event);
            return true;
          },
        },
      },
      onUpdate: () => this.emit({ kind: 'change' }),
      onTransaction: () => this.emit({ kind: 'state' }),
      onFocus: ({ event }) => this.emit({ kind: 'focus', focusEvent: event }),
      onBlur: ({ event }) => this.emit({ kind: 'blur', focusEvent: event }),
    });
  }

  /** Adds a listener; returns the function that removes it. */
  listen(listener: EditorListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private emit(event: EditorEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  get isDestroyed(): boolean {
    return this.destroyed;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.listeners.clear();
    const dom = this.editor.view.dom;
    this.editor.destroy();
    // The text area leaves the page's tree it was mounted in, which may itself stay detached for a
    // while: whatever still reaches one of them no longer reaches the other.
    dom.remove();
    releaseHistoryCache();
  }

  // ---- content ---------------------------------------------------------------------------------

  /**
   * Shows `document` as a freshly opened note: no change is reported and the undo history starts
   * empty, so undo never reaches into the note shown before. A stored document the editor cannot
   * hold as it is (unknown node or mark types, invalid nesting, text where the editor does not keep
   * it, an attribute of a type the editor never writes) is shown as its JSON text in one paragraph
   * rather than dropped, so saving it again loses nothing; only a document with nothing in it opens
   * empty. Should the editor still fail to draw a document, it keeps showing the one before and
   * says so.
   */
  setDocument(document: NoteDocument): DocumentShown {
    const before = this.editor.state;
    try {
      this.editor.commands.setContent(this.toEditorNode(document), { emitUpdate: false });
    } catch (error) {
      this.editor.view.updateState(before);
      return { shown: false, error };
    }
    const loaded = this.editor.state;
    const fresh = EditorState.create({
      doc: loaded.doc,
      plugins: loaded.plugins,
      selection: Selection.atStart(loaded.doc),
    });
    this.editor.view.updateState(fresh);
    this.emit({ kind: 'state' });
    return { shown: true };
  }

  private toEditorNode(document: NoteDocument): ProseMirrorNode {
    const schema = this.editor.schema;
    if (holdsAsStored(document)) {
      try {
        const node = schema.nodeFromJSON(document);
        node.check();
        return node;
      } catch {
        // Not a document of the editor's schema: shown as text below.
      }
    }
    const fallback = isBareDocument(document) ? emptyDocument() : plainTextDocument(serializeNoteBody(document));
    return schema.nodeFromJSON(fallback);
  }

  /** The document in the stored form; read it, never change it (it shares objects with the editor). */
  getDocument(): NoteDocument {
    return this.editor.getJSON() as NoteDocument;
  }

  /** The body text to store. */
  getBody(): string {
    return serializeNoteBody(this.getDocument());
  }

  /** The plain text: blocks separated by two line breaks, a hard break as one. */
  getText(): string {
    return this.editor.getText();
  }

  /** Words and characters of `getText()`, without building the whole text each time. */
  textCounts(): TextCounts {
    this.serializers ??= getTextSerializersFromSchema(this.editor.schema);
    let words = 0;
    let chars = 0;
    let blocks = 0;
    this.editor.state.doc.forEach((block) => {
      let counts = this.blockCounts.get(block);
      if (!counts) {
        const text = topLevelBlockText(block, this.serializers!);
        counts = { words: countWords(text), chars: text.length };
        this.blockCounts.set(block, counts);
      }
      words += counts.words;
      chars += counts.chars;
      blocks += 1;
    });
    return { words, chars: chars + Math.max(0, blocks - 1) * BLOCK_SEPARATOR.length };
  }

  /** The headings that are direct children of the document. */
  outline(): OutlineEntry[] {
    const headings: unknown[] = [];
    this.editor.state.doc.forEach((block) => {
      if (block.type.name === 'heading') headings.push(block.toJSON());
    });
    return noteOutline({ type: 'doc', content: headings });
  }

  /** While a note loads the text takes no input (no change is reported). */
  setEditable(editable: boolean): void {
    if (this.destroyed || this.editor.isEditable === editable) return;
    this.editor.setEditable(editable, false);
  }

  // ---- focus and selection ---------------------------------------------------------------------

  hasFocus(): boolean {
    return this.editor.view.hasFocus();
  }

  focus(): void {
    this.editor.commands.focus();
  }

  /** Puts the cursor at the end of the text. */
  focusEnd(): void {
    this.editor.commands.focus('end');
  }

  selectionIsEmpty(): boolean {
    return this.editor.state.selection.empty;
  }

  selectionInCodeBlock(): boolean {
    const { $from, $to } = this.editor.state.selection;
    return $from.parent.type.name === 'codeBlock' || $to.parent.type.name === 'codeBlock';
  }

  /**
   * The point above the selection a floating toolbar stands on: the middle between the selection's
   * start and end, at the higher of their tops. Null when the positions cannot be measured.
   */
  selectionAnchor(): ScreenPoint | null {
    try {
      const { from, to } = this.editor.state.selection;
      const start = this.editor.view.coordsAtPos(from);
      const end = this.editor.view.coordsAtPos(to);
      const x = Math.round((start.left + end.left) / 2);
      const y = Math.round(Math.min(start.top, end.top));
      if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
      return { x, y };
    } catch {
      return null;
    }
  }

  /** Scrolls the `index`-th top-level heading (from 0) to the top of its scrolling area. */
  scrollToHeading(index: number): void {
    let seen = 0;
    let target: number | null = null;
    this.editor.state.doc.forEach((node, offset) => {
      if (target !== null || node.type.name !== 'heading') return;
      if (seen === index) target = offset;
      seen += 1;
    });
    if (target === null) return;
    const element = this.editor.view.nodeDOM(target);
    if (element instanceof HTMLElement) element.scrollIntoView({ behavior: scrollMotion(), block: 'start' });
  }

  // ---- formatting ------------------------------------------------------------------------------

  /** Gives the editor the focus and runs `action`; returns whether it applied. */
  run(action: FormatAction): boolean {
    return ACTIONS[action].command(this.editor.chain().focus()).run();
  }

  /** Whether `action` would apply now (a dry run of the same chain). */
  can(action: FormatAction): boolean {
    return ACTIONS[action].command(this.editor.can().chain().focus()).run();
  }

  isActive(action: FormatAction): boolean {
    const test = ACTIONS[action].active;
    return test ? this.editor.isActive(test[0], test[1]) : false;
  }

  formatState(): FormatState {
    const active = {} as Record<FormatAction, boolean>;
    const possible = {} as Record<FormatAction, boolean>;
    for (const action of FORMAT_ACTIONS) {
      active[action] = this.isActive(action);
      possible[action] = this.can(action);
    }
    return { active, possible, linkActive: this.editor.isActive('link') };
  }

  /** The address of the link at the selection, or the empty text. */
  linkAddress(): string {
    const href: unknown = this.editor.getAttributes('link').href;
    return typeof href === 'string' ? href : '';
  }

  /**
   * Sets the link at the selection (the whole link around the cursor) to `address`, or removes it
   * for an empty address. An address the editor refuses (a scheme it does not allow) changes
   * nothing. Returns whether the document took the change.
   */
  applyLink(address: string): boolean {
    const href = address.trim();
    const chain = this.editor.chain().focus().extendMarkRange('link');
    if (href === '') return chain.unsetLink().run();
    return chain.setLink({ href }).run();
  }

  // ---- clipboard -------------------------------------------------------------------------------

  selectAll(): void {
    this.editor.chain().focus().selectAll().run();
  }

  cut(): void {
    this.focus();
    runDocumentCommand('cut');
  }

  copy(): void {
    this.focus();
    runDocumentCommand('copy');
  }

  /**
   * Pastes the clipboard's text as plain text at the selection, the same as pasting text with the
   * keyboard: markup in it stays visible text. When the clipboard cannot be read, the engine's own
   * paste runs instead.
   */
  async paste(): Promise<void> {
    const reader = this.clipboard ?? globalThis.navigator?.clipboard;
    let text: string;
    try {
      if (!reader) throw new Error('no clipboard');
      text = await reader.readText();
    } catch {
      if (this.destroyed) return;
      this.focus();
      runDocumentCommand('paste');
      return;
    }
    if (this.destroyed || text === '') return;
    this.pastePlainText(text);
  }

  /** Inserts `text` at the selection as typed text (line breaks start new paragraphs). */
  pastePlainText(text: string): void {
    this.focus();
    this.editor.view.pasteText(text, pasteEvent());
  }

  // ---- links -----------------------------------------------------------------------------------

  /**
   * No click follows a link inside the text, with or without Ctrl and with any button: a link is text
   * to edit here, and the browser's own following (a new window for Ctrl or the middle button) is
   * stopped.
   */
  private onLinkClick(event: MouseEvent): boolean {
    const target = event.target;
    if (!(target instanceof Element)) return false;
    const anchor = target.closest('a');
    if (!anchor || !this.editor.view.dom.contains(anchor)) return false;
    event.preventDefault();
    // Let the editor place the cursor as for any click in the text.
    return false;
  }
}

/** Creates the editor on `options.element` with the empty document. */
export function createNoteEditor(options: NoteEditorOptions): NoteEditorEngine {
  return new NoteEditorEngine(options);
}
