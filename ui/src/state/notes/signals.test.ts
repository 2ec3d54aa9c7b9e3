import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  focusNoteSignal,
  listenToNoteSignals,
  noteTitleSignal,
  raiseFocusNoteSignal,
  raiseNoteReloadSignal,
  raiseNoteTitleSignal,
  resetNoteSignals,
} from './signals';

afterEach(() => resetNoteSignals());

function listen(open: string | null, selected: string | null = open) {
  const on = { reload: vi.fn(), focus: vi.fn(), retitle: vi.fn() };
  const stop = listenToNoteSignals(() => open, () => selected, on);
  return { on, stop };
}

describe('the editor\'s signals', () => {
  it('a reload and a title reach the editor only for the note it holds, every time they are raised', () => {
    const { on, stop } = listen('a');
    raiseNoteReloadSignal('b');
    raiseNoteTitleSignal('b', 'Other');
    raiseNoteReloadSignal('a');
    raiseNoteReloadSignal('a');
    raiseNoteTitleSignal('a', 'Plan');
    expect(on.reload.mock.calls).toEqual([['a'], ['a']]);
    expect(on.retitle.mock.calls).toEqual([['Plan']]);
    stop();
  });

  it('what was raised before the editor listened counts only as a focus request for the selected note', () => {
    raiseNoteReloadSignal('a');
    raiseNoteTitleSignal('a', 'Old');
    raiseFocusNoteSignal('a');
    const holding = listen('a').on;
    expect([holding.reload.mock.calls, holding.retitle.mock.calls]).toEqual([[], []]);
    expect(listen(null, 'a').on.focus.mock.calls).toEqual([['a']]);
    expect(listen(null, 'b').on.focus).not.toHaveBeenCalled();
  });

  it('two focus requests for the same note are two, and a stopped listener hears none', () => {
    const { on, stop } = listen(null);
    raiseFocusNoteSignal('a');
    raiseFocusNoteSignal('a');
    stop();
    raiseFocusNoteSignal('a');
    expect(on.focus.mock.calls).toEqual([['a'], ['a']]);
  });

  it('the lock forgets every message', () => {
    raiseFocusNoteSignal('a');
    raiseNoteTitleSignal('a', 'Secret title');
    resetNoteSignals();
    expect(listen(null, 'a').on.focus).not.toHaveBeenCalled();
    let title: unknown = 'unset';
    noteTitleSignal.subscribe((value) => (title = value))();
    let focus: unknown = 'unset';
    focusNoteSignal.subscribe((value) => (focus = value))();
    expect([title, focus]).toEqual([null, null]);
  });
});
