// Which link addresses of a note count as real web and mail addresses. A note is private text that
// may have been pasted from anywhere: the editor never follows a link, and an exported note keeps
// only the addresses accepted here.

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

// "example.com/path" as typed into the link dialog: a host name with a dot, no scheme.
const BARE_HOST = /^[a-z0-9-]+(\.[a-z0-9-]+)+([/?#:]|$)/i;

/**
 * The cleaned address of a link's `href`, or null when it is no web or mail address: only absolute
 * http, https and mailto addresses (a bare host name counts as http), web addresses with a host.
 */
export function openableLinkAddress(href: unknown): string | null {
  if (typeof href !== 'string') return null;
  const trimmed = href.trim();
  if (trimmed === '') return null;
  const candidate = BARE_HOST.test(trimmed) ? `http://${trimmed}` : trimmed;
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (!OPENABLE_SCHEMES.has(url.protocol)) return null;
  if (url.protocol !== 'mailto:' && url.hostname === '') return null;
  if (url.username !== '' || url.password !== '') return null;
  return url.href;
}

// The schemes the editor keeps a link with; any other scheme (javascript:, vbscript:, data:, file:
// ...) is refused when a link is set, typed or pasted.
const EDITOR_LINK_SCHEMES = ['http', 'https', 'ftp', 'ftps', 'mailto', 'tel', 'callto', 'sms', 'cid', 'xmpp'];
// The characters the editor ignores when it checks an address (as a browser ignores them in a scheme).
const IGNORED_IN_ADDRESS = /[\u0000-\u0020\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/g;
const EDITOR_LINK_ADDRESS = new RegExp(`^(?:(?:${EDITOR_LINK_SCHEMES.join('|')}):|[^a-z]|[a-z0-9+.\\-]+(?:[^a-z+.\\-:]|$))`, 'i');

/**
 * Whether the editor keeps `href` as a link address: one of its schemes, or an address without a
 * scheme (relative, a bare host, an anchor). The same rule as the editor library's, kept here so
 * that readers of stored notes need not load the editor.
 */
export function isEditorLinkAddress(href: unknown): boolean {
  if (typeof href !== 'string') return false;
  return href === '' || EDITOR_LINK_ADDRESS.test(href.replace(IGNORED_IN_ADDRESS, ''));
}
