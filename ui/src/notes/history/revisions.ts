// What the history panel shows of revisions: their names, the count and the preview text.
import { trimWhiteSpace } from '../../shared/bodyText';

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
