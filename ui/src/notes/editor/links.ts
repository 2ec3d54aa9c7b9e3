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
