// Where the page's thread spent its longest tasks over a stretch of a benchmark (an unlock, a note
// switch): a DevTools trace for the tasks and the browser's own work in them (style, layout, paint), and
// a script profile for the time inside each script function. Both clocks count microseconds from the
// same origin, so a task's samples are the profile's samples within its span.
// GRIX_BENCH_PROFILE_DUMP=file keeps the raw trace and profile for a closer look.
import { writeFileSync } from 'node:fs';
import type { App } from '../e2e/fixture';

export interface TraceEvent {
  name: string;
  ph: string;
  ts?: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; beginData?: { stackTrace?: { functionName: string; url: string; lineNumber: number }[] } };
}
interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
  children?: number[];
}
export interface ScriptProfile {
  nodes: ProfileNode[];
  startTime: number;
  endTime: number;
  samples?: number[];
  timeDeltas?: number[];
}

/**
 * Starts a DevTools trace of the page's `categories` and a script profile sampled every `intervalUs`;
 * the function it gives stops both and hands back what they recorded.
 */
export async function recordTrace(
  app: App,
  categories: string,
  intervalUs: number,
): Promise<() => Promise<{ events: TraceEvent[]; profile: ScriptProfile }>> {
  const session = await app.context.newCDPSession(app.page);
  const events: TraceEvent[] = [];
  session.on('Tracing.dataCollected', (data) => events.push(...(data.value as unknown as TraceEvent[])));
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: intervalUs });
  await session.send('Profiler.start');
  await session.send('Tracing.start', { categories, transferMode: 'ReportEvents' });
  return async () => {
    const { profile } = await session.send('Profiler.stop');
    const done = new Promise<void>((resolve) => session.once('Tracing.tracingComplete', () => resolve()));
    await session.send('Tracing.end');
    await done;
    await session.detach();
    return { events, profile: profile as unknown as ScriptProfile };
  };
}

/** Starts recording; the function it gives stops and prints the three longest tasks under `label`. */
export async function profileTasks(app: App): Promise<(label: string) => Promise<void>> {
  const stop = await recordTrace(app, 'toplevel,devtools.timeline,blink,v8.execute', 100);
  return async (label: string) => {
    const { events, profile } = await stop();
    if (process.env.GRIX_BENCH_PROFILE_DUMP) writeFileSync(process.env.GRIX_BENCH_PROFILE_DUMP, JSON.stringify({ events, profile }));
    printLongestTasks(events, profile, label);
  };
}

function printLongestTasks(events: TraceEvent[], profile: ScriptProfile, label: string) {
  // A reload may leave two renderers in the trace: the page's is the busy one.
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const busy = (m: TraceEvent) => events.filter((e) => e.pid === m.pid && e.tid === m.tid).length;
  const main = mains.sort((a, b) => busy(b) - busy(a))[0];
  const onMain = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined);
  const tasks = onMain
    .filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask')
    .sort((a, b) => b.dur! - a.dur!)
    .slice(0, 3);
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const where = (n: ProfileNode) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}`;
  const sampleTimes: number[] = [];
  let t = profile.startTime;
  for (const d of profile.timeDeltas ?? []) sampleTimes.push((t += d));
  const samples = profile.samples ?? [];
  const first = onMain.reduce((min, e) => Math.min(min, e.ts!), Infinity);
  for (const task of tasks.sort((a, b) => a.ts! - b.ts!)) {
    const from = task.ts!;
    const to = from + task.dur!;
    const byName = new Map<string, number>();
    for (const e of onMain) if (e !== task && e.ts! >= from && e.ts! < to) byName.set(e.name, (byName.get(e.name) ?? 0) + e.dur! / 1000);
    console.log(`${label}: task of ${(task.dur! / 1000).toFixed(1)} ms at ${((from - first) / 1000).toFixed(0)} ms; events inside it (they nest, so totals overlap):`);
    for (const [name, ms] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, 16)) console.log(`  ${ms.toFixed(1).padStart(7)} ${name}`);
    const inclusive = new Map<string, number>();
    for (let i = 0; i < samples.length; i++) {
      if (sampleTimes[i]! < from || sampleTimes[i]! >= to) continue;
      const ms = ((sampleTimes[i + 1] ?? sampleTimes[i]!) - sampleTimes[i]!) / 1000;
      const seen = new Set<string>();
      for (let id: number | undefined = samples[i]; id !== undefined; id = parent.get(id)) {
        const key = where(byId.get(id)!);
        if (seen.has(key)) continue;
        seen.add(key);
        inclusive.set(key, (inclusive.get(key) ?? 0) + ms);
      }
    }
    console.log('  script functions, callees included:');
    for (const [name, ms] of [...inclusive].sort((a, b) => b[1] - a[1]).slice(0, 45)) console.log(`  ${ms.toFixed(1).padStart(7)} ${name}`);
  }
}
