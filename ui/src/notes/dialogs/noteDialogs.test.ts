import { expect, test } from 'vitest';
import { titleMatches } from './noteDialogs';

test.each([
  ['Plan', 'Plan', true],
  ['  Plan ', 'Plan', true],
  ['plan', 'Plan', false],
  ['', '', true],
  ['', '  ', true],
  ['Pla', 'Plan', false],
])('typing %j for the title %j matches: %s', (typed, title, matches) => {
  expect(titleMatches(typed, title)).toBe(matches);
});
