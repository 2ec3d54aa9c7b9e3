import type { TransitionConfig } from 'svelte/transition';

export interface RevealOptions {
  duration?: number;
  scaleFrom?: number;
  blur?: number;
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * The length of a script-driven transition: `ms`, or none at all when the system asks for reduced
 * motion. The style sheet's rule for that preference reaches only CSS transitions and animations, so
 * every Svelte transition passes its duration through here; asked each time a transition starts, it
 * follows a preference changed while the page runs.
 */
export function motionDuration(ms: number): number {
  return prefersReducedMotion() ? 0 : ms;
}

/** How a scroll the page starts itself moves: smoothly, or in one jump under reduced motion. */
export function scrollMotion(): ScrollBehavior {
  return prefersReducedMotion() ? 'instant' : 'smooth';
}

/** The page's shared entrance: out of a slight zoom and blur into focus (a plain fade under reduced motion). */
export function revealTransition(_node: Element, { duration = 460, scaleFrom = 1.05, blur = 9 }: RevealOptions = {}): TransitionConfig {
  if (prefersReducedMotion()) return { duration: 1, css: (t) => `opacity: ${t}` };
  return {
    duration,
    css: (t) => {
      const e = 1 - (1 - t) ** 3;
      const u = 1 - e;
      return `opacity: ${e}; transform: scale(${1 + (scaleFrom - 1) * u}); filter: blur(${blur * u}px)`;
    },
  };
}
