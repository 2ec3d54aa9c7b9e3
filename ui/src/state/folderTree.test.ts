import { describe, expect, it } from 'vitest';
import { buildFolderTree, type FolderTreeNode } from './folderTree';
import type { Folder } from './records';

const f = (id: string, parent_id: string | null, sort_order: number): Folder => ({ id, parent_id, name: `${id} name`, sort_order });
// The tree as the sidebar reads it: a folder, then its children in brackets.
const shape = (nodes: FolderTreeNode[]): string =>
  nodes.map((n) => (n.children.length ? `${n.id}(${shape(n.children)})` : n.id)).join(' ');

describe('buildFolderTree', () => {
  it.each<[string, Folder[], string]>([
    ['an empty list', [], ''],
    [
      'children under their parents, every level by sort order, ties in list order',
      [f('b', null, 2), f('a', null, 1), f('b2', 'b', 5), f('b1', 'b', 5), f('b0', 'b', 0), f('deep', 'b1', 0)],
      'a b(b0 b2 b1(deep))',
    ],
    ['ties at the top keep the list order', [f('b', null, 2), f('b2', 'b', 1), f('a', null, 1), f('b1', 'b', 0), f('c', null, 1)], 'a c b(b1 b2)'],
    ['an orphan goes to the top level, with what is below it', [f('a', null, 1), f('lost', 'gone', 0), f('under', 'lost', 0)], 'lost(under) a'],
    ['two folders naming each other as parent both go to the top', [f('x', 'y', 0), f('y', 'x', 0), f('top', null, 0)], 'x y top'],
    ['a loop keeps the folders below it in place', [f('a', 'b', 0), f('b', 'a', 1), f('c', 'a', 2), f('self', 'self', 3)], 'a(c) b self'],
    ['a folder listed twice appears once', [f('a', null, 0), f('a', null, 0), f('b', 'a', 0)], 'a(b)'],
  ])('%s', (_case, folders, expected) => {
    expect(shape(buildFolderTree(folders))).toBe(expected);
  });

  it('keeps each record whole in its node', () => {
    const [node] = buildFolderTree([f('a', null, 4)]);
    expect(node).toEqual({ id: 'a', parent_id: null, name: 'a name', sort_order: 4, children: [] });
  });
});
