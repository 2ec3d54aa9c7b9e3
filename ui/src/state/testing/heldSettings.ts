// A stand-in for the backend's settings file whose saves are answered only when the test says so,
// to hold a save in flight the way a long command on the command thread does.
import type { AppSettings } from '../records';
import type { FakeBackend } from './fakeBackend';

export interface HeldSave {
  record: AppSettings;
  /** Stores the record and answers the save, or refuses it with `failure`. */
  answer(failure?: string): void;
}

export interface HeldSettings {
  /** The record on disk. */
  stored: AppSettings;
  /** The saves received so far, in order, answered or not. */
  held: HeldSave[];
  /** Answers every save received and every one that arrives meanwhile, in order, until none waits. */
  answerAll(): Promise<void>;
}

export function holdSettingsSaves(fake: FakeBackend, initial: AppSettings): HeldSettings {
  const answered = new Set<HeldSave>();
  const state: HeldSettings = {
    stored: { ...initial },
    held: [],
    async answerAll() {
      for (let idle = 0; idle < 20; idle += 1) {
        const next = state.held.find((save) => !answered.has(save));
        if (next) {
          idle = 0;
          next.answer();
        }
        // Let the page take the answer and send what waited for it.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    },
  };
  fake.on('load_settings', () => ({ ...state.stored }));
  fake.on(
    'save_settings',
    (args) =>
      new Promise<null>((resolve, reject) => {
        const record = { ...(args.settings as AppSettings) };
        const save: HeldSave = {
          record,
          answer(failure) {
            answered.add(save);
            if (failure !== undefined) return reject(failure);
            state.stored = { ...record };
            resolve(null);
          },
        };
        state.held.push(save);
      }),
  );
  return state;
}
