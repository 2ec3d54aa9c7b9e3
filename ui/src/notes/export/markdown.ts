// A note's document as Markdown. The output is read by other programs that render Markdown, so it
// must say what the note says and nothing more: text never turns into markup, HTML or a link the
// note did not have, and code keeps every character.
import { attributesOf, childNodes, type DocMark, type DocNode } from '../document';
import { openableLinkAddress } from '../editor/links';

// The characters that mean something to Markdown, escaped with a backslash wherever text appears.
// "<" is among them: unescaped it would start raw HTML or an autolink in the reader's renderer. "&"
// only where it would start a character reference ("&amp;", "&#60;"); elsewhere it reads as is.
const MARKDOWN_SPECIAL = /[\\`*_{}[\]()#+\-.!|><]|&(?=#?[a-z0-9]+;)/gi;

/** `text` with every character Markdown would read as markup escaped. */
export function escapeMarkdown(text: string): string {
  return text.replace(MARKDOWN_SPECIAL, '\\$&');
}

function longestRun(text: string, character: string): number {
  let longest = 0;
  let current = 0;
  for (const c of text) {
    current = c === character ? current + 1 : 0;
    if (current > longest) longest = current;
  }
  return longest;
}

/** Inline code that holds `text` exactly: its backtick fence is longer than any run inside. */
function codeSpan(text: string): string {
  const fence = '`'.repeat(longestRun(text, '`') + 1);
  const padded =
    text.startsWith('`') || text.endsWith('`') || (text.length > 1 && text.startsWith(' ') && text.endsWith(' ') && text.trim() !== '');
  return padded ? `${fence} ${text} ${fence}` : `${fence}${text}${fence}`;
}

function percentEncode(character: string): string {
  return encodeURIComponent(character);
}

/**
 * A link or image destination that Markdown reads back unchanged: bare when it is plain, otherwise
 * in angle brackets with the characters that could end or break it percent-encoded.
 */
function destination(url: string): string {
  if (url !== '' && !/[\s<>()\\\u0000-\u001f\u007f]/.test(url)) return url;
  return `<${url.replace(/[<>\\\u0000-\u001f\u007f]/g, percentEncode)}>`;
}

/** The address a link keeps in the export: web and mail addresses only. */
function exportedLinkAddress(href: unknown): string | null {
  if (typeof href !== 'string' || openableLinkAddress(href) === null) return null;
  const trimmed = href.trim();
  return /^[a-z][a-z0-9+.-]*:/i.test(trimmed) ? trimmed : `http://${trimmed}`;
}

/** Delimiters around `text`, kept inside its surrounding blanks (a delimiter next to a blank is not markup). */
function wrap(text: string, open: string, close: string): string {
  const start = text.length - text.trimStart().length;
  const end = text.trimEnd().length;
  if (end <= start) return text;
  return `${text.slice(0, start)}${open}${text.slice(start, end)}${close}${text.slice(end)}`;
}

const MARK_DELIMITERS = new Map<unknown, readonly [string, string]>([
  ['bold', ['**', '**']],
  ['italic', ['*', '*']],
  ['strike', ['~~', '~~']],
  ['underline', ['<u>', '</u>']],
]);

/** One text run with its marks, applied in stored order. */
export function textToMarkdown(text: string, marks?: readonly DocMark[] | unknown): string {
  const list = Array.isArray(marks) ? (marks as unknown[]) : [];
  let built = escapeMarkdown(text);
  for (const mark of list) {
    const type = typeof mark === 'object' && mark !== null ? (mark as { type?: unknown }).type : undefined;
    const delimiters = MARK_DELIMITERS.get(type);
    if (delimiters) {
      built = wrap(built, delimiters[0], delimiters[1]);
      continue;
    }
    switch (type) {
      case 'code':
        built = codeSpan(text);
        break;
      case 'link': {
        const address = exportedLinkAddress(attributesOf(mark).href);
        built = address === null ? escapeMarkdown(text) : `[${escapeMarkdown(text)}](${destination(address)})`;
        break;
      }
      default:
        break;
    }
  }
  return built;
}

function imageToMarkdown(node: DocNode): string {
  const attrs = attributesOf(node);
  if (typeof attrs.src !== 'string' || attrs.src === '') return '<!-- image omitted -->';
  const alt = typeof attrs.alt === 'string' ? attrs.alt : 'image';
  return `![${escapeMarkdown(alt)}](${destination(attrs.src)})`;
}

// A hard break inside a paragraph or list item: Markdown's own line break.
const HARD_BREAK = '\\\n';

function inlineMarkdown(node: DocNode, hardBreak: string): string {
  let out = '';
  for (const child of childNodes(node)) {
    if (child.type === 'text' && typeof child.text === 'string') out += textToMarkdown(child.text, child.marks);
    else if (child.type === 'image') out += imageToMarkdown(child);
    else if (child.type === 'hardBreak') out += hardBreak;
    else out += inlineMarkdown(child, hardBreak);
  }
  return out;
}

/** The inline content of a block (text runs, inline images, hard breaks) as Markdown. */
export function inlineToMarkdown(node: DocNode): string {
  return inlineMarkdown(node, HARD_BREAK);
}

/** `text` with every line after the first indented by `indent` (empty lines stay empty). */
function indentFollowingLines(text: string, indent: string): string {
  return text.replace(/\n(?=[^\n])/g, `\n${indent}`);
}

function prefixLines(text: string, prefix: string): string {
  return text
    .split('\n')
    .map((line) => (line === '' ? prefix.trimEnd() : prefix + line))
    .join('\n');
}

/** A block inside a list item or quote, without the blank lines after it. */
function nestedBlock(node: DocNode): string {
  return blockToMarkdown(node, 0).trimEnd();
}

/**
 * One list item: the marker, its first paragraph, then its other blocks on the following lines,
 * indented to the item's content so that nested lists and code stay inside the item.
 */
export function listItemToMarkdown(item: DocNode, depth: number, marker: string): string {
  const indent = '  '.repeat(depth);
  const parts = childNodes(item).map((child) => (child.type === 'paragraph' ? inlineToMarkdown(child) : nestedBlock(child)));
  const body = indentFollowingLines(parts.join('\n'), indent + ' '.repeat(marker.length + 1));
  return `${indent}${marker} ${body}\n`;
}

function taskItemToMarkdown(item: DocNode, depth: number): string {
  const indent = '  '.repeat(depth);
  const marker = attributesOf(item).checked === true ? '- [x]' : '- [ ]';
  const children = childNodes(item);
  const text = children
    .filter((child) => child.type === 'paragraph')
    .map((child) => inlineToMarkdown(child))
    .join(' ');
  // Nested task lists and other blocks follow on their own lines inside the item.
  const rest = children.filter((child) => child.type !== 'paragraph').map(nestedBlock);
  const body = indentFollowingLines([text, ...rest].join('\n'), `${indent}  `);
  return `${indent}${marker} ${body}\n`;
}

function headingLevel(node: DocNode): number {
  const level = attributesOf(node).level;
  if (typeof level !== 'number' || !Number.isFinite(level)) return 1;
  return Math.min(6, Math.max(1, Math.trunc(level)));
}

/** One block (and everything inside it) as Markdown, followed by the blank lines that end it. */
export function blockToMarkdown(node: DocNode, depth: number): string {
  const children = childNodes(node);
  switch (node.type) {
    case 'heading': {
      // A heading is one line: breaks inside it become blanks.
      const text = inlineMarkdown(node, ' ').replace(/[\r\n]+/g, ' ');
      return `${'#'.repeat(headingLevel(node))} ${text}\n\n`;
    }
    case 'paragraph':
      return `${inlineToMarkdown(node)}\n\n`;
    case 'bulletList':
      return `${children.map((item) => listItemToMarkdown(item, depth, '-')).join('')}\n`;
    case 'orderedList':
      return `${children.map((item, i) => listItemToMarkdown(item, depth, `${i + 1}.`)).join('')}\n`;
    case 'taskList':
      return `${children.map((item) => taskItemToMarkdown(item, depth)).join('')}\n`;
    case 'blockquote':
      return `${children.map((child) => prefixLines(blockToMarkdown(child, depth).trimEnd(), '> ')).join('\n')}\n\n`;
    case 'codeBlock': {
      const code = children.map((child) => (typeof child.text === 'string' ? child.text : '')).join('');
      const fence = '`'.repeat(Math.max(3, longestRun(code, '`') + 1));
      return `${fence}\n${code}\n${fence}\n\n`;
    }
    case 'horizontalRule':
      return '---\n\n';
    case 'image':
      return `${imageToMarkdown(node)}\n\n`;
    default:
      return children.map((child) => blockToMarkdown(child, depth)).join('');
  }
}

/** A whole document as Markdown: blocks apart by one blank line, one line feed at the end. */
export function docToMarkdown(document: DocNode): string {
  const text = blockToMarkdown(document, 0)
    .replace(/\n{3,}/g, '\n\n')
    .trimEnd();
  return text === '' ? '' : `${text}\n`;
}

// Characters no file name may hold on the desktops the vault travels to.
const FORBIDDEN_IN_FILE_NAMES = /[<>:"/\\|?*\u0000-\u001f]/g;
// Room for the extension within the usual limit of 255 bytes per name.
const MAX_FILE_NAME_BYTES = 240;

function truncateUtf8(text: string, maxBytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= maxBytes) return text;
  let out = '';
  let used = 0;
  for (const character of text) {
    const size = encoder.encode(character).length;
    if (used + size > maxBytes) break;
    out += character;
    used += size;
  }
  return out;
}

/** A file name for a note's title (without extension): "Untitled Note" when nothing usable is left. */
export function safeFileName(title: string): string {
  const cleaned = truncateUtf8(title.replace(FORBIDDEN_IN_FILE_NAMES, '').trim(), MAX_FILE_NAME_BYTES).trim();
  return cleaned === '' ? 'Untitled Note' : cleaned;
}
