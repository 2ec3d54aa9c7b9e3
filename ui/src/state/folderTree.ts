// The one way the page turns a flat folder list into a tree; the note sidebar and the files page
// both draw what it gives.
import type { Folder } from './records';

/** A folder with the folders directly below it. */
export type FolderTreeNode<F extends Folder = Folder> = F & { children: FolderTreeNode<F>[] };

/**
 * The tree of a flat folder list; every folder of the list appears in it exactly once. A folder
 * goes below its parent when the parent is in the list. A folder whose parent is missing (an
 * orphan), or that is its own ancestor (a damaged table holding a parent loop), goes to the top
 * level, so that the tree stays finite and nothing the vault holds is hidden; folders below a loop
 * stay below their parent. Every level is sorted by `sort_order`; equal values keep the list's
 * order. A second record with an id already seen is the same folder and adds nothing.
 */
export function buildFolderTree<F extends Folder>(folders: readonly F[]): FolderTreeNode<F>[] {
  const nodes = new Map<string, FolderTreeNode<F>>();
  for (const folder of folders) {
    if (!nodes.has(folder.id)) nodes.set(folder.id, { ...folder, parent_id: folder.parent_id ?? null, children: [] });
  }
  const top: FolderTreeNode<F>[] = [];
  for (const node of nodes.values()) {
    const parent = node.parent_id !== null ? nodes.get(node.parent_id) : undefined;
    if (parent && !isOwnAncestor(node, nodes)) parent.children.push(node);
    else top.push(node);
  }
  const sortLevel = (level: FolderTreeNode<F>[]) => {
    level.sort((a, b) => a.sort_order - b.sort_order);
    for (const node of level) sortLevel(node.children);
  };
  sortLevel(top);
  return top;
}

/** Whether walking up from `node` comes back to it (a folder below a loop is not itself in it). */
function isOwnAncestor(node: Folder, nodes: ReadonlyMap<string, Folder>): boolean {
  let current = node.parent_id;
  for (let steps = 0; current !== null && steps <= nodes.size; steps += 1) {
    if (current === node.id) return true;
    current = nodes.get(current)?.parent_id ?? null;
  }
  return false;
}
