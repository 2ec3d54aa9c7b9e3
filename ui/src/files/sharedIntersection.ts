// Watching thousands of cards for the screen's edge with one IntersectionObserver per scroll area and
// margin, instead of one observer per card: each card registers its element and hears only about it.

export interface IntersectionWatch {
  /** The scroll area the element moves in; null measures against the window. */
  root: Element | null;
  /** The margin around the root, as the observer's `rootMargin` ("200px", "100% 0px"). */
  rootMargin: string;
}

type Listener = (isIntersecting: boolean) => void;

interface Shared {
  observer: IntersectionObserver;
  listeners: Map<Element, Listener>;
}

const byRoot = new Map<Element | null, Map<string, Shared>>();

function sharedFor(watch: IntersectionWatch): Shared {
  let margins = byRoot.get(watch.root);
  if (!margins) {
    margins = new Map();
    byRoot.set(watch.root, margins);
  }
  let shared = margins.get(watch.rootMargin);
  if (!shared) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (entries) => {
        // Only the latest state of each element counts when one delivery holds several.
        const latest = new Map<Element, boolean>();
        for (const entry of entries) latest.set(entry.target, entry.isIntersecting);
        for (const [element, isIntersecting] of latest) listeners.get(element)?.(isIntersecting);
      },
      { root: watch.root, rootMargin: watch.rootMargin },
    );
    shared = { observer, listeners };
    margins.set(watch.rootMargin, shared);
  }
  return shared;
}

/**
 * Calls `listener` each time `element` comes within `watch` of its root or leaves it (and once at
 * the start, with where it is then). Returns the function that stops watching. Without
 * IntersectionObserver (an old engine) the element counts as within the margin at once.
 */
export function watchIntersection(element: Element, watch: IntersectionWatch, listener: Listener): () => void {
  if (typeof IntersectionObserver !== 'function') {
    listener(true);
    return () => {};
  }
  const shared = sharedFor(watch);
  // One listener per element and margin: a second registration replaces the first.
  shared.listeners.set(element, listener);
  shared.observer.observe(element);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (shared.listeners.get(element) !== listener) return;
    shared.listeners.delete(element);
    shared.observer.unobserve(element);
    if (shared.listeners.size === 0) {
      shared.observer.disconnect();
      const margins = byRoot.get(watch.root);
      margins?.delete(watch.rootMargin);
      if (margins?.size === 0) byRoot.delete(watch.root);
    }
  };
}
