// A note's document as Markdown. The file is read by other programs that render Markdown, so it
// must say what the note says to any CommonMark reader, GitHub's extensions included: text never
// turns into markup, HTML or a link the note did not have, blocks keep their bounds (two lists stay
// two lists, a paragraph after a list stays out of it), and code keeps every character.
//
// The converter builds lines: every block gives its lines, containers indent or quote them, and
// the document joins them. Inline content becomes tokens first, because whether "**" can mark bold
// text depends on the characters around it, which are known only when the line is assembled.
import { attributesOf, childNodes, type DocMark, type DocNode } from '../../state/notes/document';
import { isEditorLinkAddress } from '../editor/links';

// ---- text ---------------------------------------------------------------------------------------

// The characters that mean something to Markdown, escaped with a backslash wherever text appears.
// "<" starts raw HTML or an autolink and "~" strikes text through in GitHub's reader. "&" only where
// it would start a character reference ("&amp;", "&#60;"); elsewhere it reads as is. The colon of
// "://": GitHub's reader links "https://..." in text by itself, and one that finds it in the source
// takes the backslashes of the address's other escapes into the link's text; after an escaped colon
// it finds the address in the read text, if at all, so the text shows as written.
const MARKDOWN_SPECIAL = /[\\`*_{}[\]()#+\-.!|><~]|&(?=#?[a-z0-9]+;)|:(?=\/\/)/gi;
// The "&" of a character reference, which a reader would take for the character it names.
const REFERENCE_START = /&(?=#?[a-z0-9]+;)/i;

/** `text` with every character Markdown would read as markup escaped. */
export function escapeMarkdown(text: string): string {
  return text.replace(MARKDOWN_SPECIAL, '\\$&');
}

// CommonMark's classes of the characters around an emphasis delimiter. Readers differ on symbols
// beyond ASCII (an emoji, a currency sign): newer ones count them as punctuation, older ones as
// letters, so a delimiter is written only where it reads the same both ways.
const WHITE_SPACE = /[\p{Zs}\t\n\f\r]/u;
const PUNCTUATION_OLD = /[\p{P}!-/:-@[-`{-~]/u;
const PUNCTUATION_NEW = /[\p{P}\p{S}]/u;
const isWhiteSpace = (c: string) => c === '' || WHITE_SPACE.test(c);
// A line feed inside a paragraph, heading or code span: the editor shows it as a line break.
const LINE_ENDING = /\r\n|\r|\n/;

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
  // A reader drops one blank at each end when both ends are blanks and the rest is not only
  // blanks (the space character: a tab counts as content), so such code gets one more at each end.
  const padded = text.startsWith('`') || text.endsWith('`') || (text.length > 1 && text.startsWith(' ') && text.endsWith(' ') && /[^ ]/.test(text));
  return padded ? `${fence} ${text} ${fence}` : `${fence}${text}${fence}`;
}

/**
 * A link or image destination that Markdown reads back as exactly `url`: bare when it is plain,
 * otherwise in angle brackets with every character that could end or change it escaped.
 */
function destination(url: string): string {
  if (url !== '' && !/[\s<>()\\\u0000-\u001f\u007f]/.test(url) && !REFERENCE_START.test(url)) return url;
  // A line ending cannot stand in a destination at all; percent-encoded it reaches the same address.
  const escaped = url.replace(/[<>\\]|&(?=#?[a-z0-9]+;)/gi, '\\$&').replace(/[\r\n]/g, encodeURIComponent);
  return `<${escaped}>`;
}

/**
 * The address a link keeps in the export: every address the editor keeps a link with, as stored.
 * Addresses the editor refuses (those that would run code when opened, javascript:, vbscript:,
 * data:, and other schemes it does not know) leave the text without its link.
 */
function exportedLinkAddress(href: unknown): string | null {
  return typeof href === 'string' && isEditorLinkAddress(href) ? href : null;
}

function imageMarkdown(node: DocNode): string | null {
  const attrs = attributesOf(node);
  if (typeof attrs.src !== 'string' || attrs.src === '') return null;
  const alt = typeof attrs.alt === 'string' ? attrs.alt : 'image';
  return `![${escapeMarkdown(alt)}](${destination(attrs.src)})`;
}

const OMITTED_IMAGE = '<!-- image omitted -->';
// What follows the check box of a task without text: a reader takes "- [ ]" alone for plain text.
const EMPTY_TASK_FILLER = '<!-- -->';

// ---- inline tokens ------------------------------------------------------------------------------

/** Bold, italic or strike-through around one run: Markdown's delimiters where a reader takes them. */
interface Emphasis {
  delimiter: string;
  tag: string;
  /** Set when the delimiters would not read as emphasis where they stand: the HTML tag is used. */
  asHtml: boolean;
}

type Token =
  | { kind: 'text'; text: string }
  | { kind: 'open' | 'close'; emphasis: Emphasis }
  /** Shows nothing (an omitted image); must not start a line, where it would swallow the line. */
  | { kind: 'comment'; text: string }
  | { kind: 'break' };

const EMPHASIS_FORMS: Record<string, readonly [string, string]> = {
  bold: ['**', 'strong'],
  italic: ['*', 'em'],
  strike: ['~~', 'del'],
};

/** A run under construction: the blanks at its ends stay outside emphasis delimiters. */
interface RunParts {
  lead: string;
  body: Token[];
  trail: string;
}

function plainRun(text: string): RunParts {
  const escaped = escapeMarkdown(text);
  let start = 0;
  let end = escaped.length;
  while (start < end && WHITE_SPACE.test(escaped[start]!)) start += 1;
  while (end > start && WHITE_SPACE.test(escaped[end - 1]!)) end -= 1;
  const middle = escaped.slice(start, end);
  return { lead: escaped.slice(0, start), body: middle === '' ? [] : [{ kind: 'text', text: middle }], trail: escaped.slice(end) };
}

const textToken = (text: string): Token => ({ kind: 'text', text });

const markType = (mark: unknown): unknown => (typeof mark === 'object' && mark !== null ? (mark as { type?: unknown }).type : undefined);
// Code replaces the text it covers and a link encloses it, so both come first (code, then the link
// around it); the others wrap what is built.
const INNER_MARKS = ['code', 'link'];

/**
 * One text run (without line endings) with its marks, applied in stored order, except that code
 * and link come first (the editor stores a link first anyway): applied later they would drop the
 * marks before them.
 */
function runTokens(text: string, marks: readonly unknown[]): Token[] {
  let run = plainRun(text);
  const rank = (mark: unknown) => {
    const index = INNER_MARKS.indexOf(markType(mark) as string);
    return index < 0 ? INNER_MARKS.length : index;
  };
  // A stable sort: the other marks keep their stored order.
  const ordered = [...marks].sort((a, b) => rank(a) - rank(b));
  for (const mark of ordered) {
    const type = markType(mark);
    if (typeof type === 'string' && Object.hasOwn(EMPHASIS_FORMS, type)) {
      // Blanks alone carry no visible emphasis: they stay as they are.
      if (run.body.length === 0) continue;
      const [delimiter, tag] = EMPHASIS_FORMS[type]!;
      const emphasis: Emphasis = { delimiter, tag, asHtml: false };
      run = { ...run, body: [{ kind: 'open', emphasis }, ...run.body, { kind: 'close', emphasis }] };
    } else if (type === 'underline') {
      // An HTML tag needs no neighbours, so the underline keeps the blanks it covers.
      run = { lead: '', body: [textToken('<u>'), textToken(run.lead), ...run.body, textToken(run.trail), textToken('</u>')], trail: '' };
    } else if (type === 'code') {
      run = { lead: '', body: [textToken(codeSpan(text))], trail: '' };
    } else if (type === 'link') {
      // The link text is what is built so far: the escaped text, or code.
      const address = exportedLinkAddress(attributesOf(mark).href);
      const label = [run.lead, ...run.body.map(tokenText), run.trail].join('');
      if (address !== null) run = { lead: '', body: [textToken(`[${label}](${destination(address)})`)], trail: '' };
    }
  }
  return [textToken(run.lead), ...run.body, textToken(run.trail)].filter((token) => token.kind !== 'text' || token.text !== '');
}

/**
 * Neighbouring text nodes with the same marks as one node, as the editor keeps them: written apart,
 * two code spans or two links would touch and read as one of a different text.
 */
function mergedTextRuns(nodes: DocNode[]): DocNode[] {
  const out: DocNode[] = [];
  for (const node of nodes) {
    const last = out[out.length - 1];
    if (
      node.type === 'text' &&
      typeof node.text === 'string' &&
      last?.type === 'text' &&
      typeof last.text === 'string' &&
      JSON.stringify(last.marks ?? []) === JSON.stringify(node.marks ?? [])
    ) {
      out[out.length - 1] = { ...last, text: last.text + node.text };
    } else {
      out.push(node);
    }
  }
  return out;
}

/** The tokens of a node's inline content; in a heading, line breaks become blanks. */
function inlineTokens(node: DocNode, inHeading: boolean): Token[] {
  const lineBreak = (): Token => (inHeading ? textToken(' ') : { kind: 'break' });
  const tokens: Token[] = [];
  for (const child of mergedTextRuns(childNodes(node))) {
    if (child.type === 'text' && typeof child.text === 'string') {
      const marks = Array.isArray(child.marks) ? (child.marks as unknown[]) : [];
      child.text.split(LINE_ENDING).forEach((part, index) => {
        if (index > 0) tokens.push(lineBreak());
        if (part !== '') tokens.push(...runTokens(part, marks));
      });
    } else if (child.type === 'image') {
      const image = imageMarkdown(child);
      tokens.push(image === null ? { kind: 'comment', text: OMITTED_IMAGE } : textToken(image));
    } else if (child.type === 'hardBreak') {
      tokens.push(lineBreak());
    } else {
      tokens.push(...inlineTokens(child, inHeading));
    }
  }
  return tokens;
}

const isVisible = (token: Token) => token.kind !== 'comment' && token.kind !== 'break';

/**
 * The tokens split into lines, with the breaks at the end dropped (Markdown has no break at the
 * end of a block) and every comment moved off the start of a line. A block of nothing but comments
 * is one line of them.
 */
function tokenLines(tokens: Token[]): Token[][] {
  const lines: Token[][] = [[]];
  for (const token of tokens) {
    if (token.kind === 'break') lines.push([]);
    else lines[lines.length - 1]!.push(token);
  }
  const visible = lines.map((line) => line.some(isVisible));
  const firstVisible = visible.indexOf(true);
  const lastVisible = visible.lastIndexOf(true);
  if (firstVisible < 0) {
    const comments = lines.flat();
    return comments.length === 0 ? [] : [comments];
  }
  const kept: Token[][] = [];
  let previousVisible = -1;
  lines.forEach((line, index) => {
    if (visible[index]) {
      // Comments at the start of a line go to its end.
      const leading = line.findIndex((token) => token.kind !== 'comment');
      kept.push([...line.slice(leading), ...line.slice(0, leading)]);
      previousVisible = index;
      return;
    }
    // A line of comments alone joins the nearest line with content before it (or the first one).
    const target = previousVisible >= 0 ? previousVisible : firstVisible;
    kept.push([]);
    if (target < index) kept[target]!.push(...line);
    else lines[target]!.push(...line);
  });
  return kept.slice(0, lastVisible + 1);
}

/**
 * Keeps a line from reading as something else at its start: a leading blank (indentation that
 * would make code or join a list) becomes its character reference, and "=" (which would underline
 * the line before as a heading) is escaped.
 */
function guardLineStart(line: Token[]): void {
  const first = line.find((token) => token.kind !== 'text' || token.text !== '');
  if (first?.kind !== 'text') return;
  if (first.text.startsWith(' ')) first.text = `&#32;${first.text.slice(1)}`;
  else if (first.text.startsWith('\t')) first.text = `&#9;${first.text.slice(1)}`;
  else if (first.text.startsWith('=')) first.text = `\\${first.text}`;
}

function tokenText(token: Token): string {
  switch (token.kind) {
    case 'text':
    case 'comment':
      return token.text;
    case 'open':
      return token.emphasis.asHtml ? `<${token.emphasis.tag}>` : token.emphasis.delimiter;
    case 'close':
      return token.emphasis.asHtml ? `</${token.emphasis.tag}>` : token.emphasis.delimiter;
    case 'break':
      return '\\\n';
  }
}

/** The whole character at `index` (a pair of surrogates is one), or "" at the end. */
function characterAt(text: string, index: number): string {
  const code = text.codePointAt(index);
  return code === undefined ? '' : String.fromCodePoint(code);
}

/** The whole character that ends before `index`, or "" at the start. */
function characterBefore(text: string, index: number): string {
  if (index <= 0) return '';
  const low = text.charCodeAt(index - 1);
  const start = low >= 0xdc00 && low <= 0xdfff && index >= 2 ? index - 2 : index - 1;
  return characterAt(text, start);
}

type Punctuation = RegExp;
const leftFlanking = (before: string, after: string, punctuation: Punctuation) =>
  !isWhiteSpace(after) && (!punctuation.test(after) || isWhiteSpace(before) || punctuation.test(before));
const rightFlanking = (before: string, after: string, punctuation: Punctuation) =>
  !isWhiteSpace(before) && (!punctuation.test(before) || isWhiteSpace(after) || punctuation.test(after));

/**
 * Whether a delimiter run between `before` and `after` reads as it is meant: an opening run can
 * open and not close, a closing run the other way round. Inside a word an asterisk run can do both
 * and still pairs with its partner: the runs written here are always nested and never touch
 * another run of their character.
 */
function delimiterReads(character: string, opens: boolean, before: string, after: string, punctuation: Punctuation): boolean {
  const left = leftFlanking(before, after, punctuation);
  const right = rightFlanking(before, after, punctuation);
  const inWord = character === '*' && left && right;
  return opens ? left && (!right || inWord) : right && (!left || inWord);
}

/**
 * Finds delimiters that a reader would not take as the emphasis they mean and gives their runs the
 * HTML tags instead; true when one was found (the text around others may have changed, so the
 * caller checks again). A run must read as it is meant under either reading of symbols, and no run
 * may touch the same character outside it.
 */
function demoteMisreadDelimiters(tokens: Token[]): boolean {
  const texts = tokens.map(tokenText);
  const whole = texts.join('');
  let position = 0;
  let index = 0;
  let demoted = false;
  const starts = texts.map((text) => {
    const start = position;
    position += text.length;
    return start;
  });
  while (index < tokens.length) {
    const token = tokens[index]!;
    if ((token.kind !== 'open' && token.kind !== 'close') || token.emphasis.asHtml) {
      index += 1;
      continue;
    }
    // The delimiter run: neighbouring delimiters of the same character read as one.
    const character = token.emphasis.delimiter[0]!;
    const group: Extract<Token, { kind: 'open' | 'close' }>[] = [];
    let end = index;
    for (; end < tokens.length; end += 1) {
      const next = tokens[end]!;
      if ((next.kind !== 'open' && next.kind !== 'close') || next.emphasis.asHtml || next.emphasis.delimiter[0] !== character) break;
      group.push(next);
    }
    const before = characterBefore(whole, starts[index]!);
    const after = characterAt(whole, starts[end - 1]! + texts[end - 1]!.length);
    const opens = group.every((t) => t.kind === 'open');
    const closes = group.every((t) => t.kind === 'close');
    const readsRight =
      before !== character &&
      after !== character &&
      (opens || closes) &&
      [PUNCTUATION_OLD, PUNCTUATION_NEW].every((punctuation) => delimiterReads(character, opens, before, after, punctuation));
    if (!readsRight) {
      for (const t of group) t.emphasis.asHtml = true;
      demoted = true;
    }
    index = end;
  }
  return demoted;
}

/** The inline content of a block as Markdown lines (a hard break ends every line but the last). */
function renderInline(tokens: Token[]): string[] {
  // Blanks alone show nothing: a reader drops them at the ends of a line.
  if (tokens.every((token) => token.kind === 'break' || (token.kind === 'text' && /^[ \t]*$/.test(token.text)))) return [];
  const lines = tokenLines(tokens);
  for (const line of lines) guardLineStart(line);
  const joined = lines.flatMap((line, index) => (index === 0 ? line : [{ kind: 'break' } as Token, ...line]));
  while (demoteMisreadDelimiters(joined)) {
    // Again, with the changed neighbours.
  }
  return lines.map((line, index) => line.map(tokenText).join('') + (index < lines.length - 1 ? '\\' : ''));
}

/** One text run with its marks, as it reads on a line of its own. */
export function textToMarkdown(text: string, marks?: readonly DocMark[] | unknown): string {
  const list = Array.isArray(marks) ? (marks as unknown[]) : [];
  const tokens = text.split(LINE_ENDING).flatMap((part, index): Token[] => [...(index > 0 ? [{ kind: 'break' } as Token] : []), ...runTokens(part, list)]);
  return renderInline(tokens).join('\n');
}

// ---- blocks -------------------------------------------------------------------------------------

/** A block's lines and what its container needs to know to place the next block after it. */
interface BlockOutput {
  lines: string[];
  /** A paragraph: a list whose first line carries text may follow it on the next line. */
  paragraph: boolean;
  /** For a list: its marker character, which a list right after it must not repeat. */
  listMarker: string | null;
  /** It may start on the line after a paragraph: code, a heading, a list whose first line carries text. */
  canInterrupt: boolean;
}

function output(lines: string[], extra: Partial<BlockOutput> = {}): BlockOutput {
  return { lines, paragraph: false, listMarker: null, canInterrupt: false, ...extra };
}

const LIST_FAMILY: Partial<Record<string, 'bullet' | 'ordered'>> = { bulletList: 'bullet', taskList: 'bullet', orderedList: 'ordered' };
// Each kind of list has two markers: two lists in a row must differ, or a reader joins them.
const LIST_MARKERS = { bullet: ['-', '*'], ordered: ['.', ')'] } as const;
const KNOWN_BLOCKS = new Set<unknown>(['paragraph', 'heading', 'bulletList', 'orderedList', 'taskList', 'blockquote', 'codeBlock', 'horizontalRule', 'image']);

/** The blocks among `nodes`, with nodes of unknown types replaced by their own children. */
function knownBlocks(nodes: DocNode[]): DocNode[] {
  const out: DocNode[] = [];
  // An explicit stack keeps the order; unknown wrappers may nest deeply in a hand-made body.
  const pending = [...nodes].reverse();
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (KNOWN_BLOCKS.has(node.type)) out.push(node);
    else pending.push(...childNodes(node).reverse());
  }
  return out;
}

/**
 * Blocks one after another, apart by one empty line; `first` is already placed. With `tight`
 * (inside a list item, which stays a tight list so) a block that can interrupt a paragraph follows
 * one on the next line.
 */
function joinBlocks(first: BlockOutput | null, nodes: DocNode[], tight: boolean): string[] {
  const lines = first === null ? [] : [...first.lines];
  let previous = first;
  for (const node of knownBlocks(nodes)) {
    const family = LIST_FAMILY[node.type];
    let marker = null;
    if (family !== undefined) {
      const [usual, other] = LIST_MARKERS[family];
      marker = previous?.listMarker === usual ? other : usual;
    }
    const next = blockOutput(node, marker);
    if (next === null) continue;
    if (previous !== null && !(tight && previous.paragraph && next.canInterrupt)) lines.push('');
    lines.push(...next.lines);
    previous = next;
  }
  return lines;
}

/** `lines` with every non-empty line but the first indented by `indent`. */
function indentFollowing(lines: string[], indent: string): string[] {
  return lines.map((line, index) => (index === 0 || line === '' ? line : indent + line));
}

function paragraphOutput(node: DocNode, prefix = ''): BlockOutput | null {
  const tokens = inlineTokens(node, false);
  const lines = renderInline(tokens);
  if (prefix !== '') return output([`${prefix}${lines[0] ?? EMPTY_TASK_FILLER}`, ...lines.slice(1)], { paragraph: true });
  return lines.length === 0 ? null : output(lines, { paragraph: tokens.some(isVisible) });
}

/**
 * One list item: the marker, its first paragraph (after a task's check box), then its other blocks
 * on the following lines, indented to the item's content so that nested lists and code stay inside
 * the item. An item without a first paragraph starts its content on the line after the marker.
 */
function listItemToMarkdown(item: DocNode, marker: string, checked: boolean | null): string[] {
  const children = childNodes(item);
  const hasParagraph = children[0]?.type === 'paragraph';
  const head = checked === null
    ? hasParagraph ? paragraphOutput(children[0]!) : null
    : paragraphOutput(hasParagraph ? children[0]! : { type: 'paragraph' }, `[${checked ? 'x' : ' '}] `);
  const body = joinBlocks(head, hasParagraph ? children.slice(1) : children, true);
  const lines = head === null && body.length > 0 ? ['', ...body] : body;
  const [firstLine = '', ...following] = indentFollowing(lines, ' '.repeat(marker.length + 1));
  return [firstLine === '' ? marker : `${marker} ${firstLine}`, ...following];
}

function listOutput(node: DocNode, markerCharacter: string): BlockOutput {
  const items = childNodes(node);
  const lines = items.flatMap((item, index) => {
    if (node.type === 'orderedList') return listItemToMarkdown(item, `${index + 1}${markerCharacter}`, null);
    const checked = node.type === 'taskList' ? attributesOf(item).checked === true : null;
    return listItemToMarkdown(item, markerCharacter, checked);
  });
  // An item that is its marker alone cannot interrupt a paragraph (the marker would underline it).
  const canInterrupt = lines.length > 0 && !/^(?:[-*]|\d+[.)])$/.test(lines[0]!);
  return output(lines, { listMarker: markerCharacter, canInterrupt });
}

function codeBlockLines(node: DocNode): string[] {
  const code = childNodes(node)
    .map((child) => (typeof child.text === 'string' ? child.text : ''))
    .join('');
  const fence = '`'.repeat(Math.max(3, longestRun(code, '`') + 1));
  return [fence, ...code.split('\n'), fence];
}

/** One block's lines, or null when it shows nothing; `marker` is the character a list uses. */
function blockOutput(node: DocNode, marker: string | null): BlockOutput | null {
  switch (node.type) {
    case 'heading': {
      // A heading is one line: breaks inside it become blanks.
      const [text = ''] = renderInline(inlineTokens(node, true));
      return output([`${'#'.repeat(headingLevel(node))} ${text}`], { canInterrupt: true });
    }
    case 'paragraph':
      return paragraphOutput(node);
    case 'bulletList':
    case 'orderedList':
    case 'taskList':
      return childNodes(node).length === 0 ? null : listOutput(node, marker ?? (node.type === 'orderedList' ? '.' : '-'));
    case 'blockquote': {
      // A quote shows even when its blocks show nothing.
      const inner = joinBlocks(null, childNodes(node), false);
      return output((inner.length === 0 ? [''] : inner).map((line) => (line === '' ? '>' : `> ${line}`)));
    }
    case 'codeBlock':
      return output(codeBlockLines(node), { canInterrupt: true });
    case 'horizontalRule':
      return output(['---']);
    case 'image':
      return output([imageMarkdown(node) ?? OMITTED_IMAGE]);
    default:
      return null;
  }
}

function headingLevel(node: DocNode): number {
  const level = attributesOf(node).level;
  if (typeof level !== 'number' || !Number.isFinite(level)) return 1;
  return Math.min(6, Math.max(1, Math.trunc(level)));
}

/** One block (and everything inside it) as Markdown, followed by the empty line that ends it. */
export function blockToMarkdown(node: DocNode): string {
  const lines = joinBlocks(null, [node], false);
  return lines.length === 0 ? '' : `${lines.join('\n')}\n\n`;
}

/** A whole document as Markdown: blocks apart by one empty line, one line feed at the end. */
export function docToMarkdown(document: DocNode): string {
  // Only line ends are trimmed: other white space at the end (a no-break space) is text.
  const text = blockToMarkdown(document).replace(/[ \t\n]+$/, '');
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
