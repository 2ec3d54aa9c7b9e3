import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  // Every form a rejection takes on its way to the screen: the backend's texts (all the bridge
  // hands on), errors thrown by the page's own code, and values nobody meant to throw.
  it.each<[string, unknown, string | undefined, string]>([
    ['a backend text', 'Invalid password', undefined, 'Invalid password'],
    ['a backend text, with a fallback', 'Invalid password', 'Unlock failed', 'Invalid password'],
    ['an empty text', '', undefined, ''],
    ['an empty text, with a fallback', '', 'Unlock failed', 'Unlock failed'],
    ['an error', new Error('boom'), undefined, 'boom'],
    ['an error, with a fallback', new TypeError('Failed to fetch'), 'Export failed', 'Failed to fetch'],
    ['an error without a message, with a fallback', new Error(''), 'Export failed', 'Export failed'],
    ['undefined', undefined, undefined, 'undefined'],
    ['undefined, with a fallback', undefined, 'Failed to delete note', 'Failed to delete note'],
    ['null, with a fallback', null, 'Recovery failed', 'Recovery failed'],
    ['a number', 42, undefined, '42'],
    ['a number, with a fallback', 42, 'Creation failed', '42'],
    ['an object', { code: 1 }, 'Creation failed', '[object Object]'],
  ])('%s gives its text', (_form, error, fallback, expected) => {
    expect(errorText(error, fallback)).toBe(expected);
  });
});
