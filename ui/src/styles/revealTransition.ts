import type { TransitionConfig } from 'svelte/transition';

export interface RevealOptions {
  duration?: number;
  scaleFrom?: number;
  blur?: number;
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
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
