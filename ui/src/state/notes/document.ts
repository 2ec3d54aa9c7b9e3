// The rich-text document of notes, templates and revisions, as it is stored: the editor's JSON form
// written as compact JSON text. The backend keeps a body as an opaque string and reads only its
// `text` and `content` members (for the search index), so this module must never change the shape
// of a body it did not make: an object of type "doc" is taken exactly as stored.
//
// Nothing here imports the editor engine, so the note list and the export can
// read documents without loading it.
import { parseBodyJson } from '../../shared/bodyText';

/** A mark on a text node; `attrs` is present for marks that have attributes (link). */
export interface DocMark {
  type: string;
  attrs?: Record<string, unknown>;
}

/**
 * One node of a document. `attrs` is present (with every attribute) on node types that have
 * attributes, `content` only when the node has children, `marks` only on text nodes with marks.
 * Documents read from storage may be malformed anywhere below the root: readers check each member.
 */
export interface DocNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  marks?: DocMark[];
  text?: string;
}

/** The root of a body. */
export interface NoteDocument extends DocNode {
  type: 'doc';
}

/** A new note's body and the editor's initial content: one paragraph without content. */
export function emptyDocument(): NoteDocument {
  return { type: 'doc', content: [{ type: 'paragraph' }] };
}

/** A document holding one paragraph with `text` (which must not be empty) as its only text. */
export function plainTextDocument(text: string): NoteDocument {
  return { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** True for an object whose `type` is "doc"; nothing below the root is checked. */
export function isNoteDocument(value: unknown): value is NoteDocument {
  return isRecord(value) && value.type === 'doc';
}

/**
 * The document of a stored body: a missing or blank body is the empty document; JSON of an object
 * of type "doc" is that object as stored; anything else (plain text, JSON of another shape) is one
 * paragraph holding the whole body, which becomes a real document at its next save.
 */
export function parseNoteBody(body: string | null | undefined): NoteDocument {
  if (body === null || body === undefined || body.trim() === '') return emptyDocument();
  // What the backend does not read as JSON (an older or hand-made body of plain text, JSON nested
  // deeper than it reads) is text to its search, and shown as text here.
  const parsed = parseBodyJson(body);
  if (parsed && isNoteDocument(parsed.value)) return parsed.value;
  return plainTextDocument(body);
}

/** The body text stored for a document: compact JSON. */
export function serializeNoteBody(document: NoteDocument): string {
  return JSON.stringify(document);
}

/** The child nodes of a node read from storage: only a list counts, and only its objects. */
export function childNodes(node: unknown): DocNode[] {
  if (!isRecord(node) || !Array.isArray(node.content)) return [];
  return node.content.filter((child): child is DocNode => isRecord(child));
}

/** The attributes of a node or mark read from storage (an empty object when there are none). */
export function attributesOf(item: unknown): Record<string, unknown> {
  if (!isRecord(item) || !isRecord(item.attrs)) return {};
  return item.attrs;
}

/** One entry of a note's outline. */
export interface OutlineEntry {
  /** 1 to 3: deeper headings are shown at the third level. */
  level: 1 | 2 | 3;
  text: string;
  /** The heading's position among the document's top-level headings, from 0. */
  index: number;
}

function headingLevel(node: DocNode): 1 | 2 | 3 {
  const level = attributesOf(node).level;
  if (typeof level !== 'number' || !Number.isFinite(level) || level < 2) return 1;
  return level >= 3 ? 3 : 2;
}

function textOf(node: DocNode): string {
  let text = '';
  for (const child of childNodes(node)) {
    if (child.type === 'text' && typeof child.text === 'string') text += child.text;
    else text += textOf(child);
  }
  return text;
}

/** The outline of a document: each heading that is a direct child of the document, in order. */
export function noteOutline(document: unknown): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  for (const node of childNodes(document)) {
    if (node.type !== 'heading') continue;
    const text = textOf(node).trim();
    entries.push({ level: headingLevel(node), text: text === '' ? 'Untitled heading' : text, index: entries.length });
  }
  return entries;
}
