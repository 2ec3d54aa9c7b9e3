import { expect, test } from 'vitest';
import { failureText, titleMatches } from './noteDialogs';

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

test('a rejection shows its own text, else the operation\'s', () => {
  expect(failureText('vault is locked', 'Failed')).toBe('vault is locked');
  expect(failureText('', 'Failed')).toBe('Failed');
  expect(failureText(new Error('boom'), 'Failed')).toBe('boom');
  expect(failureText(undefined, 'Failed')).toBe('Failed');
});
