// Memory figures of the processes behind a page benchmark, read from /proc: the resident set now,
// and its peak since the last reset (the kernel's VmHWM, reset by writing 5 to clear_refs).
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';

function status(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}

function kib(text: string, field: string): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : 0;
}

/** Resident and peak resident bytes of one process (0 when it is gone). */
export function memoryOf(pid: number): { rss: number; peak: number } {
  const text = status(pid);
  return { rss: kib(text, 'VmRSS') * 1024, peak: kib(text, 'VmHWM') * 1024 };
}

/** Starts a new peak for each process (its peak becomes its current resident size). */
export function resetPeaks(pids: number[]): void {
  for (const pid of pids) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // A process that ended meanwhile has no peak to reset.
    }
  }
}

/** The processes below `root` (children, grandchildren...), with their command lines. */
export function descendants(root: number): Array<{ pid: number; cmdline: string }> {
  const parents = new Map<number, number>();
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid)) continue;
    const ppid = /^PPid:\s+(\d+)/m.exec(status(pid));
    if (ppid) parents.set(pid, Number(ppid[1]));
  }
  const result: Array<{ pid: number; cmdline: string }> = [];
  for (const pid of parents.keys()) {
    let current = parents.get(pid);
    for (let steps = 0; current !== undefined && current > 1 && steps < 64; steps += 1) {
      if (current === root) {
        let cmdline = '';
        try {
          cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
        } catch {
          // gone
        }
        result.push({ pid, cmdline });
        break;
      }
      current = parents.get(current);
    }
  }
  return result;
}

/** The browser's processes started by this benchmark: the page's renderers and the rest. */
export function chromiumProcesses(): { renderers: number[]; others: number[] } {
  const mine = descendants(process.pid).filter((p) => /chrom/i.test(p.cmdline));
  return {
    renderers: mine.filter((p) => p.cmdline.includes('--type=renderer')).map((p) => p.pid),
    others: mine.filter((p) => !p.cmdline.includes('--type=renderer')).map((p) => p.pid),
  };
}

export const mb = (bytes: number) => `${(bytes / 1048576).toFixed(0)} MB`;
