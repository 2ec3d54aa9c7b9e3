import { expect, test } from 'vitest';
import { nextSelection } from './selection';

test.each([
  [['a', 'b'], null, 'a'],
  [['a', 'b'], 'b', 'b'],
  [['a', 'b'], 'gone', 'a'],
  [[], 'a', null],
  [[], null, null],
])('list %j with %j selected keeps %j', (ids, selected, expected) => {
  expect(nextSelection(ids.map((id) => ({ id })), selected)).toBe(expected);
});
