import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { COMMANDS, type ArgKind, type ResultForm } from './commands';

// The backend's own table, read from its source: the page must call exactly these names with exactly
// these keys, and expect what each sends back.
const TABLE = fileURLToPath(new URL('../../../src/ipc/command_table.cpp', import.meta.url));

const ARG_KINDS: Record<string, string> = {
  Text: 'text',
  OptionalText: 'optional text',
  TextList: 'text list',
  OptionalTextList: 'optional text list',
  ByteArray: 'byte array',
  Integer: 'integer',
  Boolean: 'boolean',
  Record: 'record',
};
const RESULT_FORMS: Record<string, string> = {
  Nothing: 'nothing',
  Boolean: 'boolean',
  Text: 'text',
  OptionalText: 'optional text',
  TextList: 'text list',
  Record: 'record',
  RecordList: 'list of records',
  RawBytes: 'raw bytes',
};

interface BackendCommand {
  args: [string, ArgKind][];
  result: string;
}

function backendTable(): Map<string, BackendCommand> {
  const source = readFileSync(TABLE, 'utf8');
  const argLists = new Map<string, [string, ArgKind][]>();
  for (const m of source.matchAll(/constexpr ArgSpec (\w+)\[\] = \{(.*?)\};/g)) {
    const args = [...m[2]!.matchAll(/\{"(\w+)", ArgKind::(\w+)(?:, "(\w+)")?\}/g)].map(
      (a) => [a[1]!, (a[3] ? `${ARG_KINDS[a[2]!]} ${a[3]}` : ARG_KINDS[a[2]!]!) as ArgKind] as [string, ArgKind],
    );
    argLists.set(m[1]!, args);
  }
  const table = new Map<string, BackendCommand>();
  const rows = /\{"(\w+)", (\w+|\{\}), Receives::\w+, ResultForm::(\w+), "(\w*)", (?:true|false)\}/g;
  for (const m of source.matchAll(rows)) {
    const args = m[2] === '{}' ? [] : argLists.get(m[2]!);
    if (!args) throw new Error(`no argument list ${m[2]} for ${m[1]}`);
    const form = RESULT_FORMS[m[3]!]!;
    table.set(m[1]!, { args, result: m[4] ? `${form} ${m[4]}` : form });
  }
  return table;
}

function resultText(result: ResultForm): string {
  return typeof result === 'string' ? result : `${result[0]} ${result[1]}`;
}

describe('the command table of the page', () => {
  const backend = backendTable();

  it('names exactly the 68 commands of the backend', () => {
    expect(backend.size).toBe(68);
    expect(Object.keys(COMMANDS).sort()).toEqual([...backend.keys()].sort());
  });

  it('gives every command the backend keys, kinds, order and result', () => {
    for (const [name, spec] of Object.entries(COMMANDS)) {
      const expected = backend.get(name)!;
      expect({ name, args: spec.args, result: resultText(spec.result) }).toEqual({ name, ...expected });
    }
  });
});
