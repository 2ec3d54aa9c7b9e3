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
machine, same run) are printed beside them. Medians of the rounds; the figures are the ones to compare,
nothing is asserted.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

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

# One round: each command timed until its answer, until its body is read as text, and once more read
# through a Blob. The index text saved is the one just built, as the benchmark saves it.
ROUND = """
const time = async (name, body, as) => {
  const start = performance.now();
  const response = await fetch('/__ipc/cmd/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'}, body});
  const answer = performance.now() - start;
  const text = as === 'blob' ? await (await response.blob()).text() : await response.text();
  const read = performance.now() - start;
  if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + text.slice(0, 200));
  return {answer, read, text};
};
const out = {};
const built = await time('build_search_index', '{}', 'text');
out.build = [built.answer, built.read];
out.build_blob = (await time('build_search_index', '{}', 'blob')).read;
const save = JSON.stringify({data: built.text});
const saved = await time('save_search_index', save, 'text');
out.save = [saved.answer, saved.read];
const loaded = await time('load_search_index', '{}', 'text');
out.load = [loaded.answer, loaded.read];
out.load_blob = (await time('load_search_index', '{}', 'blob')).read;
out.index_bytes = new TextEncoder().encode(built.text).length;
out.same = JSON.parse(loaded.text) === built.text;
return out;
"""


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
    driver.stop()


def fill(driver, notes):
    seed, left = 42, notes
    while left > 0:
        batch = min(250, left)
        seed = driver.execute(FILL, batch, seed)
        if not isinstance(seed, int):
            raise RuntimeError(f"filling the vault failed: {seed}")
        left -= batch
        print(f"# {notes - left} of {notes} notes", flush=True)


def measure(grix, env, rounds):
    driver = start(grix, env)
    try:
        if unlock(driver, False) is not True:
            raise RuntimeError("unlock failed")
        results = []
        for _ in range(rounds):
            result = driver.execute(ROUND)
            if not isinstance(result, dict) or "build" not in result:
                raise RuntimeError(f"a round failed: {result}")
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
        blob = med([r[f"{command}_blob"] for r in results]) if f"{command}_blob" in results[0] else None
        figures[command] = read
        print(f"  {command + '_search_index':<20} answer {answer:7.0f} ms   read {read:7.0f} ms"
              + (f"   read-blob {blob:7.0f} ms" if blob is not None else ""))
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
