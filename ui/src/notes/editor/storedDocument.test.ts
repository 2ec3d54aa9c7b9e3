import { getSchema } from '@tiptap/core';
import { expect, test } from 'vitest';
import { EDITOR_EXTENSIONS } from './extensions';
import { ATTRIBUTE_TYPES } from './storedDocument';

test('the types of stored attributes are known for every attribute of every node and mark the editor has', () => {
  const schema = getSchema(EDITOR_EXTENSIONS);
  const attributes = (types: Record<string, { spec: { attrs?: Record<string, unknown> } }>) =>
    Object.entries(types)
      .filter(([, type]) => Object.keys(type.spec.attrs ?? {}).length > 0)
      .map(([name, type]) => [name, Object.keys(type.spec.attrs ?? {}).sort()]);
  const listed = Object.entries(ATTRIBUTE_TYPES).map(([name, attrs]) => [name, Object.keys(attrs).sort()]);
  const byName = (a: unknown[], b: unknown[]) => String(a[0]).localeCompare(String(b[0]));
  expect([...attributes(schema.nodes), ...attributes(schema.marks)].sort(byName)).toEqual(listed.sort(byName));
});
