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
