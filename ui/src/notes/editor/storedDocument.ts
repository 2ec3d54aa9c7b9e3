// Which stored documents the editor may take as they are. The editor library reads a document by
// its node types and nesting only: it drops whatever else a node carries and draws attributes of any
// value, and a value it cannot draw (a link address that is a number) stops it midway. A body the
// page never wrote may hold anything, so before the library sees a document it is checked here for
// what the library does not check: that every text the backend's search reads is where the editor
// keeps it, and that every attribute has a type the editor itself writes.

type JsonType = 'string' | 'number' | 'boolean' | 'null';

const TEXT: readonly JsonType[] = ['string', 'null'];
// Attributes the editor takes from pasted HTML as they read: a number or a truth value when the
// attribute's text looks like one.
const PASTED: readonly JsonType[] = ['string', 'number', 'boolean', 'null'];

/**
 * The JSON types each attribute may hold, by node or mark type. An ordered list's start is null once
 * a pasted list's start was not a number (the editor's NaN is written as null).
 */
export const ATTRIBUTE_TYPES: Readonly<Record<string, Readonly<Record<string, readonly JsonType[]>>>> = {
  heading: { level: ['number'] },
  orderedList: { start: ['number', 'null'], type: TEXT },
  taskItem: { checked: ['boolean'] },
  codeBlock: { language: TEXT },
  image: { src: PASTED, alt: PASTED, title: PASTED, width: PASTED, height: PASTED },
  link: { href: TEXT, target: PASTED, rel: PASTED, class: PASTED, title: PASTED },
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function jsonType(value: unknown): JsonType | 'object' {
  if (value === null) return 'null';
  const type = typeof value;
  return type === 'string' || type === 'number' || type === 'boolean' ? type : 'object';
}

/** Whether the attributes of a node or mark of `type` all have types the editor writes. */
function attributesFit(type: unknown, attrs: unknown): boolean {
  if (!isRecord(attrs) || typeof type !== 'string') return true;
  const types = ATTRIBUTE_TYPES[type];
  if (!types) return true;
  for (const [name, allowed] of Object.entries(types)) {
    if (name in attrs && !allowed.includes(jsonType(attrs[name]) as JsonType)) return false;
  }
  return true;
}

/**
 * Whether the editor keeps everything of `document` that matters when it takes it: a "text" only on
 * text nodes, "content" only as a list on other nodes, and every attribute of a type the editor
 * writes. Node types and nesting are left to the editor's schema.
 */
export function holdsAsStored(document: unknown): boolean {
  // An explicit stack: a stored body may nest deeper than the call stack allows.
  const pending: unknown[] = [document];
  while (pending.length > 0) {
    const node = pending.pop();
    if (!isRecord(node)) continue;
    const isText = node.type === 'text';
    if ('text' in node && !isText) return false;
    if ('content' in node && (isText || !Array.isArray(node.content))) return false;
    if (!attributesFit(node.type, node.attrs)) return false;
    if (Array.isArray(node.marks)) {
      for (const mark of node.marks) if (isRecord(mark) && !attributesFit(mark.type, mark.attrs)) return false;
    }
    if (Array.isArray(node.content)) for (const child of node.content) pending.push(child);
  }
  return true;
}

/** A document with nothing in it but its type (members absent or empty): opening it empty loses nothing. */
export function isBareDocument(document: object): boolean {
  return Object.entries(document).every(
    ([key, value]) =>
      key === 'type' || value === null || value === '' || (Array.isArray(value) && value.length === 0) || (isRecord(value) && Object.keys(value).length === 0),
  );
}
