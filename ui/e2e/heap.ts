// The page's script heap as Chromium's DevTools protocol reports it: forced garbage collection, a
// heap snapshot, and the shortest chain of references from the roots to every string holding some
// text, so that a test can say what keeps a text alive, not only that something does.
import type { CDPSession } from 'playwright-core';

interface RawSnapshot {
  snapshot: {
    meta: {
      node_fields: string[];
      node_types: [string[], ...unknown[]];
      edge_fields: string[];
      edge_types: [string[], ...unknown[]];
    };
  };
  nodes: number[];
  edges: number[];
  strings: string[];
}

/** Collects garbage (twice: a first pass may only free what keeps more garbage alive). */
export async function collectGarbage(session: CDPSession): Promise<void> {
  await session.send('HeapProfiler.collectGarbage');
  await session.send('HeapProfiler.collectGarbage');
}

export async function takeHeapSnapshot(session: CDPSession): Promise<HeapSnapshot> {
  const chunks: string[] = [];
  const onChunk = ({ chunk }: { chunk: string }) => void chunks.push(chunk);
  session.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  try {
    await session.send('HeapProfiler.enable');
    await collectGarbage(session);
    await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  } finally {
    session.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
    await session.send('HeapProfiler.disable');
  }
  return new HeapSnapshot(JSON.parse(chunks.join('')) as RawSnapshot);
}

const DOM_NODE_NAME = /^(<|(Text|Comment|DocumentFragment|HTMLDocument|DocumentType|ShadowRoot)$|SVG\w*Element$)/;

export class HeapSnapshot {
  private readonly nodeFields: number;
  private readonly edgeFields: number;
  private readonly nodeTypes: string[];
  private readonly edgeTypes: string[];
  private readonly firstEdge: Uint32Array;
  private readonly offsets: { type: number; name: number; id: number; edgeCount: number; edgeType: number; edgeName: number; toNode: number };

  constructor(private readonly raw: RawSnapshot) {
    const { meta } = raw.snapshot;
    this.nodeFields = meta.node_fields.length;
    this.edgeFields = meta.edge_fields.length;
    this.nodeTypes = meta.node_types[0];
    this.edgeTypes = meta.edge_types[0];
    this.offsets = {
      type: meta.node_fields.indexOf('type'),
      name: meta.node_fields.indexOf('name'),
      id: meta.node_fields.indexOf('id'),
      edgeCount: meta.node_fields.indexOf('edge_count'),
      edgeType: meta.edge_fields.indexOf('type'),
      edgeName: meta.edge_fields.indexOf('name_or_index'),
      toNode: meta.edge_fields.indexOf('to_node'),
    };
    const count = this.nodeCount;
    this.firstEdge = new Uint32Array(count + 1);
    for (let node = 0, edge = 0; node < count; node++) {
      this.firstEdge[node] = edge;
      edge += raw.nodes[node * this.nodeFields + this.offsets.edgeCount]! * this.edgeFields;
    }
    this.firstEdge[count] = raw.edges.length;
  }

  get nodeCount(): number {
    return this.raw.nodes.length / this.nodeFields;
  }

  private nodeType(node: number): string {
    return this.nodeTypes[this.raw.nodes[node * this.nodeFields + this.offsets.type]!]!;
  }

  private nodeName(node: number): string {
    return this.raw.strings[this.raw.nodes[node * this.nodeFields + this.offsets.name]!]!;
  }

  private describeNode(node: number): string {
    const name = this.nodeName(node).replace(/\s+/g, ' ');
    return `${this.nodeType(node)} ${name.length > 60 ? `${name.slice(0, 60)}…` : name}`;
  }

  private describeEdge(edge: number): string {
    const type = this.edgeTypes[this.raw.edges[edge + this.offsets.edgeType]!]!;
    const nameOrIndex = this.raw.edges[edge + this.offsets.edgeName]!;
    const named = type === 'element' || type === 'hidden' ? `[${nameOrIndex}]` : `.${this.raw.strings[nameOrIndex]}`;
    return `${type}${named}`;
  }

  /**
   * For every node of the heap whose name holds `text` (a string's name is its text) and that the
   * roots still reach without weak references: the shortest chain from the roots to it, one line a
   * step. The snapshot's own garbage collection has run, so anything else is gone.
   */
  retainingPaths(text: string): string[] {
    const { seen } = this.reachability();
    const paths: string[] = [];
    for (let node = 0; node < this.nodeCount; node++) {
      if (seen[node] && this.nodeName(node).includes(text)) paths.push(this.pathTo(node));
    }
    return paths;
  }

  /**
   * The chain from the roots to `node`. Where it passes through an entry of a weak collection, the
   * chain that keeps the entry's key follows it, as that is what really holds the entry.
   */
  private pathTo(node: number, depth = 0): string {
    const { via, from } = this.reachability();
    const steps: string[] = [];
    let key: number | undefined;
    for (let at = node; from[at]! >= 0; at = from[at]!) {
      steps.unshift(`${this.describeEdge(via[at]!)} -> ${this.describeNode(at)}`);
      key = this.ephemeronKey(via[at]!) ?? key;
    }
    const path = steps.join('\n  ');
    if (key === undefined || depth > 0) return path;
    return `${path}\n  ...while its key is kept by:\n  ${this.pathTo(key, depth + 1)}`;
  }

  /**
   * How many nodes of the page's document (in it, or detached from it but still reachable) the
   * roots reach. The parsed templates the framework clones its components from do not count: they
   * stay for the page's life, in a document of their own, each under a template element of the
   * page's document.
   */
  domNodeCount(): number {
    const { seen } = this.reachability();
    const native = this.nodeTypes.indexOf('native');
    const detachedness = this.raw.snapshot.meta.node_fields.indexOf('detachedness');
    const documentOf = new Int32Array(this.nodeCount).fill(-1);
    const inDocument = new Map<number, number>();
    for (let node = 0; node < this.nodeCount; node++) {
      if (!seen[node] || this.raw.nodes[node * this.nodeFields + this.offsets.type] !== native) continue;
      // Elements are named by their start tag, the other kinds of node by their interface.
      const name = this.nodeName(node);
      if (!DOM_NODE_NAME.test(name) || name === '<template>') continue;
      for (let edge = this.firstEdge[node]!; edge < this.firstEdge[node + 1]!; edge += this.edgeFields) {
        const to = this.raw.edges[edge + this.offsets.toNode]! / this.nodeFields;
        if (this.nodeName(to) !== 'HTMLDocument') continue;
        documentOf[node] = to;
        if (this.raw.nodes[node * this.nodeFields + detachedness] === 1) inDocument.set(to, (inDocument.get(to) ?? 0) + 1);
        break;
      }
    }
    // The page's document is the one nearly every attached node belongs to.
    const page = [...inDocument.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
    let count = 0;
    for (let node = 0; node < this.nodeCount; node++) if (page !== undefined && documentOf[node] === page) count += 1;
    return count;
  }

  private reached: { seen: Uint8Array; via: Int32Array; from: Int32Array } | null = null;

  /**
   * Breadth-first from the root (node 0), remembering by which edge each node was first reached.
   * An entry of a WeakMap or WeakSet keeps its value only while its key lives: such an edge is
   * followed once the key has been reached, never before.
   */
  private reachability(): { seen: Uint8Array; via: Int32Array; from: Int32Array } {
    if (this.reached) return this.reached;
    const count = this.nodeCount;
    const { edges } = this.raw;
    const weak = this.edgeTypes.indexOf('weak');
    const via = new Int32Array(count).fill(-1);
    const from = new Int32Array(count).fill(-1);
    const seen = new Uint8Array(count);
    const queue = new Uint32Array(count);
    const waitingForKey = new Map<number, [edge: number, source: number][]>();
    let head = 0;
    let tail = 0;
    const reach = (to: number, edge: number, source: number) => {
      if (seen[to]) return;
      seen[to] = 1;
      via[to] = edge;
      from[to] = source;
      queue[tail++] = to;
    };
    queue[tail++] = 0;
    seen[0] = 1;
    while (head < tail) {
      const node = queue[head++]!;
      for (const [edge, source] of waitingForKey.get(node) ?? []) reach(edges[edge + this.offsets.toNode]! / this.nodeFields, edge, source);
      waitingForKey.delete(node);
      for (let edge = this.firstEdge[node]!; edge < this.firstEdge[node + 1]!; edge += this.edgeFields) {
        if (edges[edge + this.offsets.edgeType] === weak) continue;
        const key = this.ephemeronKey(edge);
        if (key !== undefined && key !== node && !seen[key]) {
          const waiting = waitingForKey.get(key) ?? [];
          waiting.push([edge, node]);
          waitingForKey.set(key, waiting);
          continue;
        }
        reach(edges[edge + this.offsets.toNode]! / this.nodeFields, edge, node);
      }
    }
    this.reached = { seen, via, from };
    return this.reached;
  }

  /** The node whose life an edge of a weak collection's entry depends on, if it is such an edge. */
  private ephemeronKey(edge: number): number | undefined {
    if (this.edgeTypes[this.raw.edges[edge + this.offsets.edgeType]!] !== 'internal') return undefined;
    const name = this.raw.strings[this.raw.edges[edge + this.offsets.edgeName]!]!;
    // Named "<index> / part of key (<class> @<id>) -> value (...) pair in WeakMap (...)".
    const match = /^(?:\d+ \/ )?part of key \(.* @(\d+)\) -> value/.exec(name);
    return match ? this.nodeOfId().get(Number(match[1])) : undefined;
  }

  private idIndex: Map<number, number> | null = null;
  private nodeOfId(): Map<number, number> {
    if (this.idIndex === null) {
      this.idIndex = new Map();
      for (let node = 0; node < this.nodeCount; node++) this.idIndex.set(this.raw.nodes[node * this.nodeFields + this.offsets.id]!, node);
    }
    return this.idIndex;
  }
}
