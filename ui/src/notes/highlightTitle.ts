const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** The text with & < > and " written as HTML entities (and ' too, so no attribute can be left). */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c] ?? '&#39;');
}

const MARK_OPEN = '<mark style="background: rgba(255, 107, 53, 0.15); color: inherit;">';

/**
 * The title as HTML with every occurrence of a plain search marked. Matching runs on the title's own
 * characters and every piece is escaped on its own, so a mark never splits an entity and no part of
 * the title is ever read as markup.
 */
export function highlightTitle(title: string, query: string): string {
  const q = query.trim().toLowerCase();
  if (q === '' || q.startsWith('#')) return escapeHtml(title);
  const lower = title.toLowerCase();
  // Lower-casing can change a text's length (İ); then positions would not match the title's own.
  if (lower.length !== title.length) return escapeHtml(title);
  let html = '';
  let from = 0;
  for (let at = lower.indexOf(q); at !== -1; at = lower.indexOf(q, at + q.length)) {
    html += escapeHtml(title.slice(from, at)) + MARK_OPEN + escapeHtml(title.slice(at, at + q.length)) + '</mark>';
    from = at + q.length;
  }
  return html + escapeHtml(title.slice(from));
}
