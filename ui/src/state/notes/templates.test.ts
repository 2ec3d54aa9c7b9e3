import { describe, expect, test } from 'vitest';
import { customTemplateChoice, storedTemplateId, templateContent } from './templates';

describe('custom templates', () => {
  test('a stored template becomes a choice with the prefixed id and its document', () => {
    const body = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'mine' }] }] });
    expect(customTemplateChoice({ id: 'abc', name: 'Mine', description: '', body })).toEqual({
      id: 'custom-abc',
      name: 'Mine',
      description: '',
      content: JSON.parse(body),
    });
  });

  test.each([['not JSON at all'], ['{}'], ['[1,2]'], ['']])('a body of %j starts the note empty', (body) => {
    expect(templateContent(body)).toEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
  });

  test('ids are accepted with or without the prefix', () => {
    expect(storedTemplateId('custom-abc')).toBe('abc');
    expect(storedTemplateId('abc')).toBe('abc');
  });
});
