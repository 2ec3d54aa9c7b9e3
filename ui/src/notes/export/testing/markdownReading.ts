// What a Markdown reader takes from a text, and what it should take from a note, in one shape that
// the export tests compare. The reader is a real one (CommonMark with GitHub's extensions: tables,
// strikethrough, task lists, literal autolinks); the note side follows the editor's own rules
// (which link addresses the editor accepts comes from the editor library itself), so neither side
// borrows anything from the converter under test.
import { isAllowedUri } from '@tiptap/extension-link';
import type { Nodes as MdNode, RootContent as MdContent, PhrasingContent as MdPhrasing } from 'mdast';
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { gfm } from 'micromark-extension-gfm';

export type MarkName = 'bold' | 'italic' | 'strike' | 'underline' | 'code';

export type Inline =
  | { kind: 'text'; text: string; marks: MarkName[]; href: string | null }
  | { kind: 'break' }
  | { kind: 'image'; src: string; alt: string };

export type ListKind = 'bullet' | 'ordered' | 'task' | 'mixed';

export type Block =
  | { kind: 'paragraph'; inline: Inline[] }
  | { kind: 'heading'; level: number; inline: Inline[] }
  | { kind: 'list'; list: ListKind; items: { checked: boolean | null; blocks: Block[] }[] }
  | { kind: 'quote'; blocks: Block[] }
  | { kind: 'code'; text: string }
  | { kind: 'rule' }
  | { kind: 'unexpected'; what: string };

// ---- shared normalisation: differences no reader shows ------------------------------------------

// The blanks emphasis cannot start or end on (CommonMark's Unicode whitespace): bold, italic or a
// strike line over them is invisible or nearly so, and a converter keeps them outside the markers.
const EMPHASIS_BLANK = /^[\p{Zs}\t\n\f\r]$/u;
// The blanks a reader drops at the start and end of a line (spaces and tabs only).
const LINE_EDGE_BLANK = /^[ \t]$/;
const EMPHASIS_MARKS = new Set<MarkName>(['bold', 'italic', 'strike']);

type Cell = { kind: 'char'; char: string; marks: MarkName[]; href: string | null } | { kind: 'break' } | Extract<Inline, { kind: 'image' }>;

function toCells(inline: Inline[]): Cell[] {
  const cells: Cell[] = [];
  for (const item of inline) {
    if (item.kind !== 'text') {
      cells.push(item);
      continue;
    }
    for (const char of item.text) {
      const marks = EMPHASIS_BLANK.test(char) ? item.marks.filter((m) => !EMPHASIS_MARKS.has(m)) : item.marks;
      cells.push({ kind: 'char', char, marks: [...new Set(marks)].sort(), href: item.href });
    }
  }
  return cells;
}

/** A bare blank at a line's edge: no mark and no link, so nothing but the blank itself shows it. */
function isBareEdgeBlank(cell: Cell): boolean {
  return cell.kind === 'char' && LINE_EDGE_BLANK.test(cell.char) && cell.marks.length === 0 && cell.href === null;
}

/**
 * One block's inline content as a reader shows it: blanks at line edges dropped, breaks at the end
 * dropped, equal neighbours merged.
 */
export function normalizeInline(inline: Inline[]): Inline[] {
  const lines: Cell[][] = [[]];
  for (const cell of toCells(inline)) {
    if (cell.kind === 'break') lines.push([]);
    else lines[lines.length - 1]!.push(cell);
  }
  const trimmed = lines.map((line) => {
    let start = 0;
    let end = line.length;
    while (start < end && isBareEdgeBlank(line[start]!)) start += 1;
    while (end > start && isBareEdgeBlank(line[end - 1]!)) end -= 1;
    return line.slice(start, end);
  });
  while (trimmed.length > 1 && trimmed[trimmed.length - 1]!.length === 0) trimmed.pop();
  const out: Inline[] = [];
  trimmed.forEach((line, index) => {
    if (index > 0) out.push({ kind: 'break' });
    for (const cell of line) {
      const last = out[out.length - 1];
      if (cell.kind !== 'char') out.push(cell);
      else if (last?.kind === 'text' && last.href === cell.href && last.marks.join() === cell.marks.join()) last.text += cell.char;
      else out.push({ kind: 'text', text: cell.char, marks: cell.marks, href: cell.href });
    }
  });
  return out;
}

function paragraphOrNothing(inline: Inline[]): Block[] {
  const normalized = normalizeInline(inline);
  return normalized.length === 0 ? [] : [{ kind: 'paragraph', inline: normalized }];
}

// ---- the reader ---------------------------------------------------------------------------------

const HTML_MARKS: Record<string, MarkName> = { u: 'underline', strong: 'bold', em: 'italic', del: 'strike' };
const HTML_COMMENT = /^<!--[\s\S]*-->$/;

function readInline(nodes: MdPhrasing[]): Inline[] {
  const out: Inline[] = [];
  const htmlMarks: MarkName[] = [];
  const walk = (list: MdPhrasing[], marks: MarkName[], href: string | null): void => {
    for (const node of list) {
      const active = () => [...marks, ...htmlMarks];
      switch (node.type) {
        case 'text':
          out.push({ kind: 'text', text: node.value, marks: active(), href });
          break;
        case 'inlineCode':
          out.push({ kind: 'text', text: node.value, marks: [...active(), 'code'], href });
          break;
        case 'strong':
          walk(node.children, [...marks, 'bold'], href);
          break;
        case 'emphasis':
          walk(node.children, [...marks, 'italic'], href);
          break;
        case 'delete':
          walk(node.children, [...marks, 'strike'], href);
          break;
        case 'link':
          // A literal autolink (an address in plain text that GitHub's reader links by itself) has
          // no source position: it is the reader's own addition, shown with the same text.
          walk(node.children, marks, node.position === undefined ? href : node.url);
          break;
        case 'image':
          out.push({ kind: 'image', src: node.url, alt: node.alt ?? '' });
          break;
        case 'break':
          out.push({ kind: 'break' });
          break;
        case 'html': {
          const tag = /^<(\/?)([a-z]+)>$/i.exec(node.value);
          const mark = tag ? HTML_MARKS[tag[2]!.toLowerCase()] : undefined;
          if (HTML_COMMENT.test(node.value)) break;
          if (mark && tag![1] === '') htmlMarks.push(mark);
          else if (mark && htmlMarks.lastIndexOf(mark) >= 0) htmlMarks.splice(htmlMarks.lastIndexOf(mark), 1);
          else out.push({ kind: 'text', text: `[html ${node.value}]`, marks: [], href: null });
          break;
        }
        default:
          out.push({ kind: 'text', text: `[${node.type}]`, marks: [], href: null });
      }
    }
  };
  walk(nodes, [], null);
  return out;
}

function readBlocks(nodes: MdContent[]): Block[] {
  const blocks: Block[] = [];
  for (const node of nodes) {
    switch (node.type) {
      case 'paragraph':
        blocks.push(...paragraphOrNothing(readInline(node.children)));
        break;
      case 'heading':
        blocks.push({ kind: 'heading', level: node.depth, inline: normalizeInline(readInline(node.children)) });
        break;
      case 'list': {
        const checks = node.children.map((item) => item.checked ?? null);
        const list: ListKind = node.ordered
          ? 'ordered'
          : checks.every((c) => c !== null)
            ? 'task'
            : checks.every((c) => c === null)
              ? 'bullet'
              : 'mixed';
        blocks.push({ kind: 'list', list, items: node.children.map((item) => ({ checked: item.checked ?? null, blocks: readBlocks(item.children) })) });
        break;
      }
      case 'blockquote':
        blocks.push({ kind: 'quote', blocks: readBlocks(node.children) });
        break;
      case 'code':
        blocks.push({ kind: 'code', text: node.value });
        break;
      case 'thematicBreak':
        blocks.push({ kind: 'rule' });
        break;
      case 'html':
        // A comment shows nothing (an omitted image, or the filler of an empty task).
        if (!HTML_COMMENT.test(node.value.trim())) blocks.push({ kind: 'unexpected', what: `html ${node.value}` });
        break;
      default:
        blocks.push({ kind: 'unexpected', what: node.type });
    }
  }
  return blocks;
}

/** The Markdown parsed as GitHub's reader parses it. */
export function parseMarkdown(markdown: string): MdNode {
  return fromMarkdown(markdown, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
}

/** What a CommonMark reader with GitHub's extensions takes from `markdown`. */
export function readMarkdown(markdown: string): Block[] {
  const root = parseMarkdown(markdown);
  return root.type === 'root' ? readBlocks(root.children) : [];
}

// ---- the note -----------------------------------------------------------------------------------

type JsonNode = Record<string, unknown>;

function isNode(value: unknown): value is JsonNode {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function children(node: JsonNode): JsonNode[] {
  return Array.isArray(node.content) ? node.content.filter(isNode) : [];
}

function attrs(node: unknown): JsonNode {
  return isNode(node) && isNode(node.attrs) ? node.attrs : {};
}

/** A link address the editor keeps as a link (the editor library's own check). */
function keptHref(href: unknown): string | null {
  return typeof href === 'string' && isAllowedUri(href) ? href : null;
}

function noteImage(node: JsonNode): Inline[] {
  const { src, alt } = attrs(node);
  return typeof src === 'string' && src !== '' ? [{ kind: 'image', src, alt: typeof alt === 'string' ? alt : 'image' }] : [];
}

function noteInline(node: JsonNode, inHeading: boolean): Inline[] {
  const out: Inline[] = [];
  const lineBreak = (): Inline => (inHeading ? { kind: 'text', text: ' ', marks: [], href: null } : { kind: 'break' });
  for (const child of children(node)) {
    if (child.type === 'text' && typeof child.text === 'string') {
      const marks: MarkName[] = [];
      let href: string | null = null;
      for (const mark of Array.isArray(child.marks) ? child.marks : []) {
        const type = isNode(mark) ? mark.type : undefined;
        if (type === 'bold' || type === 'italic' || type === 'strike' || type === 'underline' || type === 'code') marks.push(type);
        else if (type === 'link') href = keptHref(attrs(mark).href);
      }
      child.text.split(/\r\n|\r|\n/).forEach((part, index) => {
        if (index > 0) out.push(lineBreak());
        if (part !== '') out.push({ kind: 'text', text: part, marks, href });
      });
    } else if (child.type === 'hardBreak') out.push(lineBreak());
    else if (child.type === 'image') out.push(...noteImage(child));
    else out.push(...noteInline(child, inHeading));
  }
  return out;
}

function headingLevel(node: JsonNode): number {
  const level = attrs(node).level;
  return typeof level === 'number' && Number.isFinite(level) ? Math.min(6, Math.max(1, Math.trunc(level))) : 1;
}

function noteBlocks(nodes: JsonNode[]): Block[] {
  const blocks: Block[] = [];
  for (const node of nodes) {
    switch (node.type) {
      case 'paragraph':
        blocks.push(...paragraphOrNothing(noteInline(node, false)));
        break;
      case 'heading':
        blocks.push({ kind: 'heading', level: headingLevel(node), inline: normalizeInline(noteInline(node, true)) });
        break;
      case 'bulletList':
      case 'orderedList':
        blocks.push({
          kind: 'list',
          list: node.type === 'bulletList' ? 'bullet' : 'ordered',
          items: children(node).map((item) => ({ checked: null, blocks: noteBlocks(children(item)) })),
        });
        break;
      case 'taskList':
        blocks.push({
          kind: 'list',
          list: 'task',
          items: children(node).map((item) => ({ checked: attrs(item).checked === true, blocks: noteBlocks(children(item)) })),
        });
        break;
      case 'blockquote':
        blocks.push({ kind: 'quote', blocks: noteBlocks(children(node)) });
        break;
      case 'codeBlock':
        // The language word is not written (a rule of the export, not a misreading).
        blocks.push({ kind: 'code', text: children(node).map((c) => (typeof c.text === 'string' ? c.text : '')).join('') });
        break;
      case 'horizontalRule':
        blocks.push({ kind: 'rule' });
        break;
      case 'image':
        blocks.push(...paragraphOrNothing(noteImage(node)));
        break;
      default:
        blocks.push(...noteBlocks(children(node)));
    }
  }
  return blocks;
}

/**
 * What the note says, in the reader's terms, less what the export deliberately leaves out: the
 * language of code, the start number of numbered lists, empty paragraphs, image titles and sizes,
 * and link addresses the editor would not keep as links.
 */
export function noteReading(document: unknown): Block[] {
  return isNode(document) ? noteBlocks([document]) : [];
}
