#!/usr/bin/env python3
"""The notes page at a person's scale in the real window: the grix binary under Xvfb, driven through
WebKitWebDriver (the program's --automation mode), as the smoke test drives it.

    tests/smoke/notes_bench.py path/to/grix [--notes 5000,10000] [--rounds 3] [--cache DIR]

For each vault size (notes of about 2 KB with tags in a few folders, made by ui/bench/notesProbe.js
through the page's own command path and kept in --cache for the next run):
  - unlock to the first note card with the index built (no saved index) and with the index saved,
    against `unlock_vault` plus the 380 ms unlock animation, and the longest stall before the first
    card and while the index arrives;
  - search keystrokes, clearing the field, a tag query with a chosen suggestion, the tag list and
    folder switches: real keys and clicks, timed in the page from the input to the frame that shows
    the list, with the longest stall (WebKit has no 'longtask' entries: the gaps of a timer chain).
The same probe measures the page in Chromium through the test host (ui/bench/notesAtScale.bench.ts),
so the two sets of figures compare. `make bench-window-notes` builds an optimised grix and runs this.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smoke_test  # noqa: E402  (the window's harness: Xvfb, the private bus, WebDriver)
from smoke_test import WebDriver, wait_until  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROBE = open(os.path.join(ROOT, "ui", "bench", "notesProbe.js"), encoding="utf-8").read()
PASSWORD = "correct horse battery"
UNLOCK_ANIMATION_MS = 380
KEYS = {"Backspace": "\ue003", "SelectAll": "\ue009a\ue000"}


class Window:
    """One start of the program with its page, and the probe inside it."""

    def __init__(self, env, grix):
        self.driver = WebDriver(env, grix, ["--automation"])
        # Seeding thousands of notes and waiting for an unlock take longer than the default 30 s.
        self.driver.request("POST", f"{self.driver.session}/timeouts", {"script": 1_200_000})
        self.inject()

    def inject(self):
        wait_until(lambda: self.driver.execute("return document.readyState") == "complete", 30)
        self.driver.execute(PROBE + "\nreturn true;")

    def call(self, name, args=None):
        answer = self.driver.execute("return await window.__notesProbe.call(args[0], args[1]);", name, args or {})
        if isinstance(answer, dict) and "__error" in answer:
            raise RuntimeError(f"{name}: {answer['__error']}")
        return answer

    def probe(self, script, *args, timeout=1200):
        answer = self.driver.request("POST", f"{self.driver.session}/execute/async", {
            "script": ("const done = arguments[arguments.length - 1];"
                       f"(async (...args) => {{ {script} }})(...Array.from(arguments).slice(0, -1))"
                       ".then(done, (e) => done({__error: String(e)}));"),
            "args": list(args)}, timeout=timeout)
        if isinstance(answer, dict) and "__error" in answer:
            raise RuntimeError(answer["__error"])
        return answer

    def element(self, css, timeout=30):
        def look():
            found = self.driver.request("POST", f"{self.driver.session}/element", {"using": "css selector", "value": css})
            return found.get(WebDriver.ELEMENT) if isinstance(found, dict) else None
        element = wait_until(look, timeout, 0.05)
        if not element:
            raise RuntimeError(f"no element {css}")
        return element

    def click(self, css):
        for _ in range(20):
            answer = self.driver.request("POST", f"{self.driver.session}/element/{self.element(css)}/click", {})
            if not (isinstance(answer, dict) and "error" in answer):
                return
            time.sleep(0.2)
        raise RuntimeError(f"the click on {css} was refused: {answer}")

    def send_keys(self, css, text):
        self.driver.request("POST", f"{self.driver.session}/element/{self.element(css)}/value", {"text": text})

    def reload(self):
        self.driver.request("POST", f"{self.driver.session}/refresh", {})
        self.inject()

    def stop(self):
        self.driver.stop()


def seeded_home(env, grix, work, cache, count):
    """Puts a vault of `count` notes into the program's HOME: from the cache, or made now and cached."""
    home = env["HOME"]
    cached = os.path.join(cache, f"window-notes-{count}-v1")
    if not os.path.exists(os.path.join(cached, "seeded")):
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        window = Window(env, grix)
        try:
            window.call("create_vault", {"password": PASSWORD})
            window.call("unlock_vault", {"password": PASSWORD})
            window.call("generate_recovery_key")
            made = window.probe("return await window.__notesProbe.seed({count: args[0]});", count)
            window.call("lock_vault")
        finally:
            window.stop()
        shutil.rmtree(cached, ignore_errors=True)
        shutil.copytree(home, cached, symlinks=True)
        with open(os.path.join(cached, "seeded"), "w") as f:
            f.write(str(made))
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(cached, home, symlinks=True)
    os.remove(os.path.join(home, "seeded"))


def measure_unlock(window):
    window.reload()
    window.send_keys("#vault-password", PASSWORD)
    window.probe("window.__notesProbe.armUnlock(); return true;")
    click_unlock(window)
    return window.probe("return await window.__notesProbe.unlockResult();")


def click_unlock(window):
    marked = window.probe("""
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock Vault');
      if (!button) return false;
      button.setAttribute('data-probe-unlock', '1');
      return true;""")
    if not marked:
        raise RuntimeError("no Unlock Vault button")
    window.click("[data-probe-unlock]")


def lock_from_page(window):
    window.click("button[aria-label='Lock vault']")
    wait_until(lambda: window.probe(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Unlock Vault');"), 60)


def median(values):
    return statistics.median(values) if values else float("nan")


def index_ready(runs):
    times = [r["indexReady"] for r in runs if r.get("indexReady") is not None]
    return f" index searchable at {median(times):.0f} ms;" if times else ""


def describe_unlock(label, runs):
    first = median([r["firstCard"] for r in runs])
    unlock = median([r["unlockVault"] for r in runs])
    goal = unlock + UNLOCK_ANIMATION_MS

    def command(name):
        times = [c["ms"] for r in runs for c in r["commands"] if c["name"] == name and c["ms"] is not None]
        return f" {name} {median(times):.0f} ms;" if times else ""
    return (f"{label}: first card {first:.0f} ms median ({', '.join(str(r['firstCard']) for r in runs)}) = "
            f"{first / goal:.2f}x (unlock_vault {unlock:.0f} ms + {UNLOCK_ANIMATION_MS} ms);{index_ready(runs)}"
            f"{command('list_notes')}{command('load_search_index')}{command('build_search_index')}"
            f"{command('save_search_index')} longest stall before the first card: gap "
            f"{median([r['before']['gap'] for r in runs]):.0f} ms; after it (index arriving): gap "
            f"{median([r['after']['gap'] for r in runs]):.0f} ms")


def run_scenario(window):
    search = "input[aria-label='Search notes and tags']"
    window.click(search)
    actions = window.probe("return window.__notesProbe.scenario();")
    for action in actions:
        label = action["key"] if action["kind"] == "key" else f"{action['selector']} {action.get('text', '')}"
        if action["kind"] == "click" and not window.probe("return window.__notesProbe.mark(args[0]);", action):
            raise RuntimeError(f"nothing to click for {label}: " + str(window.probe(
                "return [document.querySelector('#vault-search')?.value, document.querySelectorAll(args[0]).length];",
                action["selector"])))
        window.probe("window.__notesProbe.arm(args[0], args[1], args[2]); return true;", action["group"], label,
                     action["kind"])
        if action["kind"] == "click":
            window.click("[data-probe-target='1']")
        else:
            window.send_keys(search, KEYS.get(action["key"], action["key"]))
        record = window.probe("return await window.__notesProbe.settle();")
        if os.environ.get("GRIX_BENCH_TRACE"):
            print(record)
        time.sleep(0.08)
    return window.probe("return window.__notesProbe.results();")


def bench_size(env, grix, work, cache, count, rounds):
    seeded_home(env, grix, work, cache, count)
    window = Window(env, grix)
    try:
        built, saved = [], []
        for _ in range(rounds):
            # No saved index: the page builds it after the unlock (and saves it).
            window.call("unlock_vault", {"password": PASSWORD})
            window.call("save_search_index", {"data": ""})
            window.call("lock_vault")
            built.append(measure_unlock(window))
            lock_from_page(window)
        for round_ in range(rounds):
            saved.append(measure_unlock(window))
            if round_ < rounds - 1:
                lock_from_page(window)
        print(describe_unlock(f"window, unlock, {count} notes, index built", built), flush=True)
        print(describe_unlock(f"window, unlock, {count} notes, index saved", saved), flush=True)
        if os.environ.get("GRIX_BENCH_TRACE"):
            print(json.dumps({"built": built, "saved": saved}), flush=True)
        # GRIX_BENCH_UNLOCK_ONLY=1: the unlock figures alone, for a quick look.
        if os.environ.get("GRIX_BENCH_UNLOCK_ONLY"):
            return
        results = run_scenario(window)
        for group, s in results["summary"].items():
            print(f"window, {count} notes, {group} ({s['n']} actions): input to frame p50 {s['p50']:.1f} ms, "
                  f"p95 {s['p95']:.1f} ms, max {s['max']:.1f} ms (handling alone p95 {s['handledP95']:.1f} ms); "
                  f"longest gap {s['gap']:.0f} ms", flush=True)
        latencies = sorted(s["latency"] for s in results["steps"])
        stalls = sum(1 for s in results["steps"] if s["gap"] >= 50)
        print(f"window, {count} notes, every action ({len(latencies)}): p50 {median(latencies):.1f} ms, "
              f"p95 {latencies[max(0, -(-95 * len(latencies) // 100) - 1)]:.1f} ms; actions with a stall of 50 ms "
              f"or more: {stalls}", flush=True)
    finally:
        window.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("grix")
    parser.add_argument("--notes", default="5000,10000", help="vault sizes, comma-separated")
    parser.add_argument("--rounds", type=int, default=3, help="unlocks of each kind")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "grix-notes-bench"),
                        help="where the seeded vaults are kept between runs")
    args = parser.parse_args()
    grix = os.path.abspath(args.grix)
    with smoke_test.window_session("grix-notes-bench-", ("Xvfb", "WebKitWebDriver", "dbus-run-session")) as (work, env):
        os.makedirs(args.cache, exist_ok=True)
        for count in (int(n) for n in args.notes.split(",")):
            bench_size(env, grix, work, args.cache, count, args.rounds)
    return 1 if smoke_test.failures else 0

if __name__ == "__main__":
    sys.exit(main())
