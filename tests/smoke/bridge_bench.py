#!/usr/bin/env python3
"""The search index commands through the real window's bridge (grix://localhost/__ipc/), timed from the
page: the program under Xvfb, driven through WebKitWebDriver (its --automation mode), as the smoke test
drives it.

    tests/smoke/bridge_bench.py path/to/grix [path/to/other/grix ...] [--notes N] [--rounds R]
                                [--bridge-bench path/to/grix_bench]

A vault of N notes (3,000 by default) with bodies of 16 KB of text, as bench/bridge_bench.cpp makes them,
is filled once through the first program's bridge and copied for each further one. Then, for each
program, R rounds (5 by default) of `build_search_index`, `save_search_index` of that index text and
`load_search_index`, each timed in the page:
  answer     from the call of fetch until its answer (status and headers) is there
  read       until its body is read as text (Response.text), the way the page's bridge reads it
  read-blob  until its body is read through a Blob (Response.blob, then Blob.text), for comparison
With --bridge-bench, the same commands through the dispatcher alone (grix_bench's BM_Bridge figures, same
machine, same run) are printed beside them. Beside each command: the CPU time the program and the web
process spent on it (the web process's main thread apart, as it handles every piece of a body) and
their fresh pages (minor faults), read from /proc. Medians of the rounds; the figures are the ones to
compare, nothing is asserted.

The commands are sent from the unlock screen (the vault is unlocked through the bridge, so the page stays
where it was), whose starfield would otherwise be drawn in software on every frame, on the same cores, all
through the transfer. The page calls these commands from the notes workspace, where nothing moves while no
dialog is open, so the rounds run with the page's animations stopped.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smoke_test  # noqa: E402  (the harness: X server, private bus, WebDriver)

# The body generator of bench/bridge_bench.cpp in the page: paragraphs of 40 to 119 words until 16 KB.
FILL = """
const [count, firstSeed] = args;
const words = ['vault', 'note', 'encrypted', 'folder', 'revision', 'search', 'index', 'Grüße', 'quick', 'brown',
               'fox', 'über', 'the', 'and', 'of', 'a', '"quoted"', 'C:\\\\path', 'naïve', '😀'];
let seed = firstSeed;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
const call = async (name, body) => {
  const response = await fetch('/__ipc/cmd/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                      body: JSON.stringify(body)});
  if (!response.ok) throw new Error(name + ': ' + await response.text());
};
for (let i = 0; i < count; i++) {
  const paragraphs = [];
  let size = 0;
  while (size < 16 * 1024) {
    const n = 40 + next() % 80;
    const text = [];
    for (let w = 0; w < n; w++) text.push(words[next() % words.length]);
    const paragraph = {type: 'paragraph', content: [{type: 'text', text: text.join(' ')}]};
    size += JSON.stringify(paragraph).length + 1;
    paragraphs.push(paragraph);
  }
  const tags = [];
  for (let t = next() % 4; t > 0; t--) tags.push('tag' + next() % 50);
  await call('create_note', {title: 'Note number ' + i, body: JSON.stringify({type: 'doc', content: paragraphs}), tags});
}
return seed;
"""

# One command, timed until its answer and until its body is read as text, or read through a Blob. The index
# text saved is the one just built, as the benchmark saves it.
COMMAND = """
const [name, as] = args;
const body = name === 'save_search_index' ? JSON.stringify({data: window.__benchBuilt}) : '{}';
const start = performance.now();
const response = await fetch('/__ipc/cmd/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'}, body});
const answer = performance.now() - start;
const text = as === 'blob' ? await (await response.blob()).text() : await response.text();
const read = performance.now() - start;
if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + text.slice(0, 200));
if (name === 'build_search_index') window.__benchBuilt = text;
if (name === 'load_search_index' && as === 'text') {
  window.__benchSame = JSON.parse(text) === window.__benchBuilt;
}
return {answer, read};
"""

# One round: build (read as text, then through a Blob), save what was built, load (as text, then through a
# Blob). Each entry: the command, how its body is read, and the name its figures go under.
ROUND = [("build_search_index", "text", "build"), ("build_search_index", "blob", "build_blob"),
         ("save_search_index", "text", "save"), ("load_search_index", "text", "load"),
         ("load_search_index", "blob", "load_blob")]

# Stops every animation of the page, and keeps new ones from starting (see the module's note).
STILL = """
const style = document.createElement('style');
style.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
document.head.append(style);
document.getAnimations().forEach((animation) => animation.cancel());
return document.getAnimations().filter((animation) => animation.playState === 'running').length;
"""


class ProcessTimes:
    """CPU time (ms) and minor faults of the program and the web process it started, from /proc."""

    TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")

    def __init__(self, root):
        self.root = root

    @staticmethod
    def _stat(path):
        with open(path) as f:
            text = f.read()
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        return name, fields

    def _processes(self):
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    children.setdefault(int(self._stat(f"/proc/{entry}/stat")[1][1]), []).append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        found, todo = [], [self.root]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo += children.get(pid, [])
        return found

    def programs(self):
        """The process ids of the program itself (not its web processes)."""
        found = []
        for pid in self._processes():
            try:
                if self._stat(f"/proc/{pid}/stat")[0] == "grix":
                    found.append(pid)
            except (OSError, ValueError):
                continue
        return found

    def sample(self):
        figures = {}
        for pid in self._processes():
            try:
                name, fields = self._stat(f"/proc/{pid}/stat")
                which = {"grix": "grix", "WebKitWebProces": "web"}.get(name)
                if which is None:
                    continue
                cpu = (int(fields[11]) + int(fields[12])) * self.TICK_MS  # user and system time
                figures[f"{which}_cpu"] = figures.get(f"{which}_cpu", 0) + cpu
                figures[f"{which}_faults"] = figures.get(f"{which}_faults", 0) + int(fields[7])
                if which == "web":
                    _, main = self._stat(f"/proc/{pid}/task/{pid}/stat")
                    figures["web_main_cpu"] = (figures.get("web_main_cpu", 0)
                                               + (int(main[11]) + int(main[12])) * self.TICK_MS)
            except (OSError, ValueError, IndexError):
                continue
        return figures


def unlock(driver, create):
    script = """
    const [create] = args;
    const call = async (name, body) => {
      const response = await fetch('/__ipc/cmd/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                          body: JSON.stringify(body)});
      if (!response.ok) throw new Error(name + ': ' + await response.text());
    };
    if (create) await call('create_vault', {password: 'benchmark password'});
    await call('unlock_vault', {password: 'benchmark password'});
    return true;"""
    return driver.execute(script, create)


def start(grix, env):
    driver = smoke_test.WebDriver(env, grix, ["--automation"])
    # The filling and a round each take longer than WebDriver's default 30 s for a script.
    driver.request("POST", f"{driver.session}/timeouts", {"script": 3_600_000})
    if not smoke_test.wait_until(lambda: driver.execute("return document.readyState === 'complete';") is True, 30):
        raise RuntimeError("the page did not load")
    return driver


def stop(driver):
    """Ends the session and makes sure the program is gone. The next program would otherwise find it still
    holding its single-instance claim, hand over to it and quit, and its vault folder would be replaced
    under it. On a loaded machine the driver sometimes leaves the program running after its session ends
    (its window stays open, waiting), so one still there after a while is asked to end, then ended."""
    programs = ProcessTimes(driver.process.pid).programs()
    driver.stop()
    gone = lambda: not any(os.path.exists(f"/proc/{pid}") for pid in programs)  # noqa: E731
    for sig, patience in ((None, 10), (signal.SIGTERM, 30), (signal.SIGKILL, 10)):
        if sig is not None:
            for pid in programs:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
        if smoke_test.wait_until(gone, patience):
            return
    raise RuntimeError(f"the program did not end: {programs}")


def fill(driver, notes):
    seed, left = 42, notes
    while left > 0:
        batch = min(250, left)
        seed = driver.execute(FILL, batch, seed)
        if not isinstance(seed, int):
            raise RuntimeError(f"filling the vault failed: {seed}")
        left -= batch
        print(f"# {notes - left} of {notes} notes", flush=True)


def settle(processes, quiet_ms=50, interval=0.5, limit=20):
    """Waits (at most `limit` seconds) until the web process spends less than `quiet_ms` of CPU in
    `interval`: the page's last frames drawn before the rounds, so none is drawn during the first."""
    deadline = time.monotonic() + limit
    last = processes.sample().get("web_cpu", 0)
    while time.monotonic() < deadline:
        time.sleep(interval)
        now = processes.sample().get("web_cpu", 0)
        if now - last < quiet_ms:
            return
        last = now


def measure(grix, env, rounds):
    driver = start(grix, env)
    try:
        if unlock(driver, False) is not True:
            raise RuntimeError("unlock failed")
        if driver.execute(STILL) != 0:
            raise RuntimeError("the page's animations did not stop")
        processes = ProcessTimes(driver.process.pid)
        settle(processes)
        results = []
        for _ in range(rounds):
            result = {}
            for name, read_as, key in ROUND:
                before = processes.sample()
                timed = driver.execute(COMMAND, name, read_as)
                after = processes.sample()
                if not isinstance(timed, dict) or "read" not in timed:
                    raise RuntimeError(f"{name} failed: {timed}")
                result[key] = [timed["answer"], timed["read"]]
                result[f"{key}_process"] = {k: after[k] - before.get(k, 0) for k in after}
            result["index_bytes"] = driver.execute("return new TextEncoder().encode(window.__benchBuilt).length;")
            result["same"] = driver.execute("return window.__benchSame === true;")
            results.append(result)
        return results
    finally:
        stop(driver)


def report(name, results):
    med = lambda values: statistics.median(values)  # noqa: E731
    print(f"{name}: index {results[0]['index_bytes'] / 1e6:.1f} MB, medians of {len(results)} rounds"
          f"{'' if all(r['same'] for r in results) else ' (THE LOADED INDEX DIFFERED FROM THE SAVED ONE)'}")
    figures = {}
    for command in ("build", "save", "load"):
        answer = med([r[command][0] for r in results])
        read = med([r[command][1] for r in results])
        blob = med([r[f"{command}_blob"][1] for r in results]) if f"{command}_blob" in results[0] else None
        process = lambda key: med([r[f"{command}_process"].get(key, 0) for r in results])  # noqa: E731
        figures[command] = read
        print(f"  {command + '_search_index':<20} answer {answer:7.0f} ms   read {read:7.0f} ms"
              + (f"   read-blob {blob:7.0f} ms" if blob is not None else ""))
        print(f"  {'':<20} cpu: program {process('grix_cpu'):5.0f} ms, web process {process('web_cpu'):5.0f} ms"
              f" (main thread {process('web_main_cpu'):5.0f} ms)   fresh pages: program {process('grix_faults'):6.0f},"
              f" web process {process('web_faults'):6.0f}")
    return figures


def bridge_bench(path):
    """The dispatcher's own times of the three commands (grix_bench, ms), or {} when it cannot run."""
    try:
        out = subprocess.run([path, "--benchmark_filter=BM_Bridge(Build|Save|Load)SearchIndex"], capture_output=True,
                             text=True, timeout=900).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        print(f"# grix_bench did not run: {error}")
        return {}
    times = {}
    for command in ("Build", "Save", "Load"):
        match = re.search(rf"BM_Bridge{command}SearchIndex\S*\s+([\d.]+) ms", out)
        if match:
            times[command.lower()] = float(match.group(1))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("grix", nargs="+")
    parser.add_argument("--notes", type=int, default=3000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bridge-bench", help="grix_bench, for the dispatcher's own times in the same run")
    args = parser.parse_args()
    programs = [os.path.abspath(p) for p in args.grix]

    with smoke_test.window_session("grix-bridge-bench-") as (work, env):
        driver = start(programs[0], env)
        try:
            if unlock(driver, True) is not True:
                raise RuntimeError("creating the vault failed")
            fill(driver, args.notes)
        finally:
            stop(driver)
        filled = os.path.join(work, "filled-home")
        shutil.copytree(env["HOME"], filled, symlinks=True)
        figures = {}
        for grix in programs:
            shutil.rmtree(env["HOME"])
            shutil.copytree(filled, env["HOME"], symlinks=True)
            figures[grix] = report(grix, measure(grix, env, args.rounds))
        if args.bridge_bench:
            own = bridge_bench(args.bridge_bench)
            if own:
                print("through the dispatcher alone (grix_bench, same machine):  "
                      + "   ".join(f"{c} {own[c]:.0f} ms" for c in ("build", "save", "load") if c in own))
                for grix, read in figures.items():
                    print(f"  {grix}: page over dispatcher  "
                          + "   ".join(f"{c} {read[c] / own[c]:.2f}x" for c in ("build", "save", "load") if c in own))
    return 0


if __name__ == "__main__":
    sys.exit(main())
