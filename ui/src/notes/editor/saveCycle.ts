// When the open note is written to the vault: 700 ms after the last change, at least every 3 s while
// changes keep coming, and at once when asked (a flush before a switch or a lock, Ctrl+S).
//
// Every change raises a generation number. A save remembers the generation it started at, and only
// that much counts as saved when it succeeds: a change typed while a save is in flight stays unsaved
// and is written by the next save. Saves started before a reset (another note was loaded) never mark
// anything of the new note as saved.

export const AUTOSAVE_DELAY_MS = 700;
export const AUTOSAVE_INTERVAL_MS = 3_000;

export interface SaveCycleOptions {
  /**
   * Writes the note as it is at the moment of the call: the function must take its copy of the
   * title and the body before its first await. Resolves whether the write succeeded.
   */
  save(forceRevision: boolean): Promise<boolean>;
  /** Whether a save may run now (a note is open and no load runs). */
  canSave(): boolean;
  /** The dirty or saving state changed. */
  onStateChange?(): void;
  delayMs?: number;
  intervalMs?: number;
}

export class SaveCycle {
  private generation = 0;
  private savedGeneration = 0;
  private epoch = 0;
  private readonly inFlight = new Set<Promise<void>>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private readonly delayMs: number;
  private readonly intervalMs: number;

  constructor(private readonly options: SaveCycleOptions) {
    this.delayMs = options.delayMs ?? AUTOSAVE_DELAY_MS;
    this.intervalMs = options.intervalMs ?? AUTOSAVE_INTERVAL_MS;
  }

  /** Changes exist that no successful save has covered. */
  get dirty(): boolean {
    return this.generation !== this.savedGeneration;
  }

  get saving(): boolean {
    return this.inFlight.size > 0;
  }

  /** Starts the periodic save. */
  start(): void {
    if (this.interval !== null) return;
    this.interval = setInterval(() => {
      if (this.dirty && this.options.canSave()) void this.save(false);
    }, this.intervalMs);
  }

  /** Stops the periodic save and the pending timer. */
  stop(): void {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
    this.cancelTimer();
  }

  /** A change of the title or the body: the note is dirty and saves after the pause. */
  markChanged(): void {
    this.generation += 1;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.save(false);
    }, this.delayMs);
    this.options.onStateChange?.();
  }

  /**
   * Saves now, also without changes. What the save covers is fixed when it starts; it counts only
   * when it succeeds and no reset came in between.
   */
  async save(forceRevision: boolean): Promise<void> {
    if (!this.options.canSave()) return;
    const covers = this.generation;
    const epoch = this.epoch;
    const run = (async () => {
      let ok = false;
      try {
        ok = await this.options.save(forceRevision);
      } catch {
        ok = false;
      }
      if (ok && epoch === this.epoch && covers > this.savedGeneration) this.savedGeneration = covers;
    })();
    this.inFlight.add(run);
    this.options.onStateChange?.();
    try {
      await run;
    } finally {
      this.inFlight.delete(run);
      this.options.onStateChange?.();
    }
  }

  /**
   * Cancels the pending timer, waits for saves in flight and saves what they did not cover. Resolves
   * when the note's changes are stored (or their save failed); never rejects.
   */
  async flush(): Promise<void> {
    this.cancelTimer();
    if (this.inFlight.size > 0) await Promise.all([...this.inFlight]);
    if (this.dirty) await this.save(false);
  }

  /** Another note was loaded: nothing is dirty, no timer waits, and older saves count for nothing. */
  reset(): void {
    this.epoch += 1;
    this.generation = 0;
    this.savedGeneration = 0;
    this.cancelTimer();
    this.options.onStateChange?.();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
