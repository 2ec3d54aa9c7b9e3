// The page's list of commands against the backend's own command table, as the test host prints it
// (`grix-testhost --command-table`): the page must call exactly these names with exactly these keys,
// and expect what each sends back. Runs when GRIX_TESTHOST names a built test host (CTest passes it,
// so the check always runs there; a plain `npm test` has no backend and skips it, saying so).
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMANDS, type ResultForm } from './commands';

const testHost: string | undefined = process.env.GRIX_TESTHOST;

/** One row of the table as the test host prints it (src/ipc/command_table.h). */
interface TableRow {
  name: string;
  args: { key: string; kind: string; record: string | null }[];
  receives: string;
  result: string;
  record: string | null;
  can_fail: boolean;
}

interface BackendCommand {
  args: [string, string][];
  result: string;
}

// A kind or result form with its record, in the page's notation: 'record AppSettings'.
const withRecord = (form: string, record: string | null) => (record ? `${form} ${record}` : form);

function backendTable(host: string): Map<string, BackendCommand> {
  const rows = JSON.parse(execFileSync(host, ['--command-table'], { encoding: 'utf8' })) as TableRow[];
  return new Map(
    rows.map((row) => [
      row.name,
      {
        args: row.args.map((arg) => [arg.key, withRecord(arg.kind, arg.record)] as [string, string]),
        result: withRecord(row.result, row.record),
      },
    ]),
  );
}

function resultText(result: ResultForm): string {
  return typeof result === 'string' ? result : `${result[0]} ${result[1]}`;
}

if (!testHost) {
  console.warn('commands.test.ts: skipped, GRIX_TESTHOST does not name a built grix-testhost (CTest passes it)');
}

describe.skipIf(!testHost)('the command table of the page', () => {
  const backend = testHost ? backendTable(testHost) : new Map<string, BackendCommand>();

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
