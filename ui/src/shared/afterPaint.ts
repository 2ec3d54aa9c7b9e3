// Work that the next frame does not need waits until that frame is drawn.

/**
 * Runs `work` once the next frame has been drawn, or after `latestMs` when no frame comes (a hidden
 * window draws none).
 */
export function afterNextPaint(work: () => void, latestMs = 100): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    work();
  };
  const timer = setTimeout(run, latestMs);
  // The first task after a frame's animation callbacks runs once that frame is drawn.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
}
