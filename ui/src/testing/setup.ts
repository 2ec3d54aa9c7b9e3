import { availableParallelism } from 'node:os';
import { configure } from '@testing-library/svelte';

// A component test's findBy/waitFor ends as soon as the screen shows what it waits for; the bound
// only ends a wait that would never succeed. Its default (one second) is shorter than a loaded
// 2-core machine may take to render a component, so it is scaled like the journeys' waits
// (GRIX_TEST_SLOWDOWN, else from the cores this process may use).
const forced = Number(process.env.GRIX_TEST_SLOWDOWN);
const slowdown = Number.isFinite(forced) && forced >= 1 ? forced : Math.max(1, 4 / availableParallelism());
configure({ asyncUtilTimeout: Math.round(3000 * slowdown) });

// Component tests run in happy-dom, whose Web Animations cancel with an AbortError when an element
// leaves mid-transition; real engines finish or drop them quietly. Transitions are not under test, so
// every animation finishes at once.
if (typeof Element !== 'undefined') {
  Element.prototype.animate = function animate(this: Element) {
    const finished = Promise.resolve();
    const animation = {
      finished,
      onfinish: null as ((event: unknown) => void) | null,
      cancel() {},
      finish() {},
      play() {},
      pause() {},
      currentTime: 0,
      playState: 'finished',
    };
    queueMicrotask(() => animation.onfinish?.({}));
    return animation as unknown as Animation;
  };
}
