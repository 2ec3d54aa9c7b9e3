// Which links of a note may leave the application, and how. A note is private text that may have
// been pasted from anywhere: its links never load inside the window, and only web and mail
// addresses are handed to the desktop (the host gives a followed link to the system's opener and
// refuses every other navigation away from the page).

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

// "example.com/path" as typed into the link dialog: a host name with a dot, no scheme.
const BARE_HOST = /^[a-z0-9-]+(\.[a-z0-9-]+)+([/?#:]|$)/i;

/**
 * The address to open for a link's `href`, or null when it must not be opened: only absolute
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

/** Hands an address to the desktop's opener. */
export type LinkOpener = (address: string) => void;

/**
 * The page cannot start programs itself: a new-window request made during the user's click is what
 * the host passes to the system's opener (and refuses for anything but web and mail addresses).
 */
export const openThroughHost: LinkOpener = (address) => {
  window.open(address, '_blank', 'noopener,noreferrer');
};

/** Opens `href` when it is openable; returns whether it was handed on. */
export function openLink(href: unknown, opener: LinkOpener = openThroughHost): boolean {
  const address = openableLinkAddress(href);
  if (address === null) return false;
  opener(address);
  return true;
}
