// The open dialog frames, bottom to top. Only the top one answers Escape and keeps the focus, so a
// dialog opened from another closes alone; frames of their own (the settings panel) take part too.

export interface StackEntry {
  readonly token: symbol;
}

const stack: StackEntry[] = [];

/** Puts a frame on top; returns its entry and its depth (0 for the first open frame). */
export function pushFrame(): { entry: StackEntry; depth: number } {
  const entry = { token: Symbol('frame') };
  stack.push(entry);
  return { entry, depth: stack.length - 1 };
}

export function removeFrame(entry: StackEntry): void {
  const index = stack.indexOf(entry);
  if (index >= 0) stack.splice(index, 1);
}

export function isTopFrame(entry: StackEntry | null): boolean {
  return entry !== null && stack.at(-1) === entry;
}

export function openFrameCount(): number {
  return stack.length;
}
