// When a collapsed navigation panel slides out over the content: after the pointer rests on the
// sidebar a moment, at once for keyboard focus, never right after the window got the focus back.
export const REVEAL_DELAY_MS = 110;
export const HIDE_DELAY_MS = 260;
export const FOCUS_GRACE_MS = 280;

export interface PanelReveal {
  pointerEnter(): void;
  pointerLeave(): void;
  focusIn(): void;
  /** Focus went to an element outside the sidebar, or to nothing. */
  focusOut(): void;
  windowBlur(): void;
  windowFocus(): void;
  /** Hides at once and forgets pending timers (collapse change, switch to files, unmount). */
  reset(): void;
}

/** `setRevealed` is called with each change; `active` says whether reveals apply at all now. */
export function createPanelReveal(setRevealed: (value: boolean) => void, active: () => boolean): PanelReveal {
  let revealed = false;
  let suppressed = false;
  let revealTimer: ReturnType<typeof setTimeout> | null = null;
  let hideTimer: ReturnType<typeof setTimeout> | null = null;
  let graceTimer: ReturnType<typeof setTimeout> | null = null;

  const set = (value: boolean) => {
    revealed = value;
    setRevealed(value);
  };
  const cancelReveal = () => {
    if (revealTimer !== null) clearTimeout(revealTimer);
    revealTimer = null;
  };
  const cancelHide = () => {
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = null;
  };
  const startHide = () => {
    cancelReveal();
    cancelHide();
    hideTimer = setTimeout(() => {
      hideTimer = null;
      set(false);
    }, HIDE_DELAY_MS);
  };

  return {
    pointerEnter() {
      if (!active() || revealed || suppressed) return;
      cancelHide();
      if (revealTimer !== null) return;
      revealTimer = setTimeout(() => {
        revealTimer = null;
        set(true);
      }, REVEAL_DELAY_MS);
    },
    pointerLeave() {
      if (active()) startHide();
    },
    focusIn() {
      if (!active() || suppressed) return;
      cancelReveal();
      cancelHide();
      set(true);
    },
    focusOut() {
      if (active()) startHide();
    },
    windowBlur() {
      cancelReveal();
      cancelHide();
      suppressed = true;
      set(false);
    },
    windowFocus() {
      if (graceTimer !== null) clearTimeout(graceTimer);
      graceTimer = setTimeout(() => {
        graceTimer = null;
        suppressed = false;
      }, FOCUS_GRACE_MS);
    },
    reset() {
      cancelReveal();
      cancelHide();
      if (revealed) set(false);
    },
  };
}
