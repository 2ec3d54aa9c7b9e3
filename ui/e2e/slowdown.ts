// How much longer than on a quick machine a real wait may take here. The journeys run a sanitizer
// build of the backend and a browser per test; on a 2-core machine everything they wait for (a
// command, a layout, a picture decoded) takes several times longer than on 8 cores. Every
// allowance for a real wait is scaled by this one factor instead of each timeout being raised by
// guess. GRIX_TEST_SLOWDOWN overrides it (e.g. 3 on a loaded machine).
import { availableParallelism } from 'node:os';

function slowdown(): number {
  const forced = Number(process.env.GRIX_TEST_SLOWDOWN);
  if (Number.isFinite(forced) && forced >= 1) return forced;
  // availableParallelism counts only the cores this process may run on (taskset, cgroup quotas).
  return Math.max(1, 4 / availableParallelism());
}

export const SLOWDOWN = slowdown();

/** The allowance for a wait that takes `ms` on a quick machine, scaled to this one. */
export function allow(ms: number): number {
  return Math.round(ms * SLOWDOWN);
}
