// The notes page at a person's scale, measured from inside the page. One probe for both browsers:
// the Chromium benchmark (bench/notesAtScale.bench.ts, through the test host) and the real window
// (tests/smoke/notes_bench.py, WebKitGTK through `grix --automation`) evaluate this file in the page
// and drive real input (keys, clicks) from outside; the probe times what the page does with it.
//
//   seed({count})          fills the unlocked vault: folders, `count` notes of about 2 KB with tags,
//                          a few pinned, and the saved index (deterministic: the same vault each time)
//   armUnlock()            before the click on "Unlock Vault"; unlockResult() then waits for the
//                          first note card and for the index, and returns the times
//   scenario()             the search, tag and folder actions a person takes, in order
//   mark(action)           tags the element a click action aims at with data-probe-target
//   arm(group)             before an action; settle() waits for the frame that shows its result
//   results()              every settled action, and the stalls of each group
//
// Times: from the input event's own time stamp to the end of the frame that first shows the list's
// final state (the first task after that frame's animation callbacks), so the frame's style, layout
// and paint count. Stalls: the 'longtask' entries where the engine has them (Chromium), and beside
// them the gaps of a 4 ms timer chain (every engine): a gap of 50 ms or more is a task, or a frame,
// that held the page's thread that long.
(() => {
  if (window.__notesProbe) return;
  const now = () => performance.now();
  const STALL_MS = 50;

  // ---- stalls -----------------------------------------------------------------------------------
  const longTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    // No 'longtask' entries in this engine: the gaps below stand alone.
  }
  const gaps = [];
  let gapTimer = null;
  let lastTick = 0;
  function tick() {
    const t = now();
    // The chain asks for 4 ms; what exceeds that was spent by something else on the thread.
    if (t - lastTick - 4 >= STALL_MS) gaps.push({ start: lastTick, duration: t - lastTick - 4 });
    lastTick = t;
    gapTimer = setTimeout(tick, 4);
  }
  function watchStalls() {
    if (gapTimer !== null) return;
    lastTick = now();
    gapTimer = setTimeout(tick, 4);
  }
  function stopStalls() {
    if (gapTimer !== null) clearTimeout(gapTimer);
    gapTimer = null;
  }
  const within = (list, from, to) => list.filter((item) => item.start >= from && item.start < to);
  const longest = (list) => list.reduce((max, item) => Math.max(max, item.duration), 0);

  // ---- command timings --------------------------------------------------------------------------
  const commands = [];
  const originalFetch = window.fetch;
  window.fetch = async function probeFetch(input, init) {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const match = /\/__ipc\/cmd\/([a-z_]+)/.exec(url);
    if (!match) return originalFetch.call(this, input, init);
    const record = { name: match[1], start: now(), end: null };
    commands.push(record);
    try {
      return await originalFetch.call(this, input, init);
    } finally {
      record.end = now();
    }
  };

  // ---- frames -----------------------------------------------------------------------------------
  const nextFrame = () => new Promise((done) => requestAnimationFrame(() => done(now())));
  // The first task after a frame's animation callbacks runs once that frame is rendered.
  const afterFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(now()), 0)));
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

  // ---- the vault's contents -----------------------------------------------------------------------
  function generator(seed) {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  // 2,000 made-up words, used by a Zipf law: a few in nearly every note, most in a few hundred of
  // 5,000, so that short queries match hundreds or thousands of notes, as in a real vault.
  function vocabulary() {
    const random = generator(11);
    const consonants = 'bcdfghjklmnprstvz';
    const vowels = 'aeiou';
    const words = new Set();
    while (words.size < 2000) {
      const syllables = 2 + Math.floor(random() * 2);
      let word = '';
      for (let s = 0; s < syllables; s++) {
        word += consonants[Math.floor(random() * consonants.length)] + vowels[Math.floor(random() * vowels.length)];
      }
      words.add(word);
    }
    return [...words];
  }
  const WORDS = vocabulary();
  const CUMULATIVE = (() => {
    const weights = WORDS.map((_, rank) => 1 / (rank + 1));
    const total = weights.reduce((a, b) => a + b, 0);
    let sum = 0;
    return weights.map((w) => (sum += w / total));
  })();
  function zipfWord(random) {
    const x = random();
    let low = 0;
    let high = CUMULATIVE.length - 1;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (CUMULATIVE[mid] < x) low = mid + 1;
      else high = mid;
    }
    return WORDS[low];
  }
  const TAGS = ['work', 'home', 'ideas', 'reading', 'travel', 'recipes', 'finance', 'health', 'project-alpha', 'project-beta',
    'meeting', 'todo', 'journal', 'family', 'music', 'garden', 'books', 'code', 'design', 'review', 'urgent', 'later',
    'workshop', 'misc'];
  const capital = (word) => word[0].toUpperCase() + word.slice(1);

  async function call(name, args = {}) {
    const response = await originalFetch(`/__ipc/cmd/${name}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${name}: ${text}`);
    return text === '' ? null : JSON.parse(text);
  }

  /** Fills the unlocked vault with `count` notes; returns what it made. */
  async function seed({ count }) {
    const random = generator(count);
    const folders = await call('list_folders');
    const byName = Object.fromEntries(folders.map((f) => [f.name, f.id]));
    for (const name of ['Projects', 'Recipes', 'Travel']) byName[name] = await call('create_folder', { name, parentId: null });
    byName['2024'] = await call('create_folder', { name: '2024', parentId: byName.Travel });
    const places = [[0.25, null], [0.4, 'Personal'], [0.55, 'Work'], [0.7, 'Projects'], [0.8, 'Recipes'], [0.9, 'Travel'],
      [0.95, '2024'], [1, 'Archive']];
    const made = [];
    const pending = new Set();
    for (let i = 0; i < count; i++) {
      const paragraphs = [];
      let size = 0;
      while (size < 2000) {
        const words = [];
        const length = 30 + Math.floor(random() * 30);
        for (let w = 0; w < length; w++) words.push(zipfWord(random));
        const text = capital(words.join(' ')) + '.';
        paragraphs.push({ type: 'paragraph', content: [{ type: 'text', text }] });
        size += text.length + 1;
      }
      const title = `${capital(zipfWord(random))} ${zipfWord(random)} ${i}`;
      const x = random();
      const place = places.find(([limit]) => x < limit)[1];
      const tags = [];
      const tagCount = [0, 1, 1, 2, 2, 3, 0, 1][Math.floor(random() * 8)];
      while (tags.length < tagCount) {
        const tag = TAGS[Math.floor(random() * TAGS.length)];
        if (!tags.includes(tag)) tags.push(tag);
      }
      const body = JSON.stringify({ type: 'doc', content: paragraphs });
      const job = call('create_note', { title, body, folderId: place === null ? null : byName[place], tags }).then((id) => {
        made[i] = id;
      });
      pending.add(job);
      job.finally(() => pending.delete(job));
      // A few calls in flight keep the backend busy without a queue of thousands.
      if (pending.size >= 8) await Promise.race(pending);
    }
    await Promise.all(pending);
    for (let i = 0; i < count; i += Math.floor(count / 12)) await call('set_note_pinned', { id: made[i], pinned: true });
    const entries = await call('build_search_index');
    const data = JSON.stringify(entries);
    await call('save_search_index', { data });
    return { notes: made.length, indexBytes: data.length };
  }

  // ---- unlock -----------------------------------------------------------------------------------
  let unlock = null;
  const INDEX_READY = 'grix-search-index-ready';

  /** Call before clicking "Unlock Vault" on the locked screen. */
  function armUnlock() {
    commands.length = 0;
    longTasks.length = 0;
    gaps.length = 0;
    performance.clearMarks(INDEX_READY);
    unlock = { clickAt: null, firstCardAt: null };
    watchStalls();
    const onClick = (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      if (!button || button.textContent.trim() !== 'Unlock Vault' || unlock.clickAt !== null) return;
      unlock.clickAt = event.timeStamp;
      document.removeEventListener('click', onClick, true);
      const poll = () =>
        requestAnimationFrame(() => {
          if (document.querySelector('.note-list .card')) setTimeout(() => (unlock.firstCardAt = now()), 0);
          else poll();
        });
      poll();
    };
    document.addEventListener('click', onClick, true);
  }

  /** The unlock's times, once the first card is shown and the index has arrived and settled. */
  async function unlockResult({ timeoutMs = 120_000, quietMs = 1500 } = {}) {
    const deadline = now() + timeoutMs;
    while (unlock.firstCardAt === null && now() < deadline) await sleep(20);
    // The page marks the moment its index is searchable; a page that fetches the index in its own
    // thread shows it by the command's answer instead.
    const indexDone = () =>
      (performance.getEntriesByName(INDEX_READY).length > 0 ||
        commands.some((c) => (c.name === 'load_search_index' || c.name === 'build_search_index') && c.end !== null)) &&
      commands.every((c) => c.end !== null);
    while (!indexDone() && now() < deadline) await sleep(20);
    // Whatever the index's arrival sets off (parsing, the save after a build) ends before the figures.
    let settledAt = now();
    while (now() - settledAt < quietMs && now() < deadline) {
      await sleep(100);
      if (commands.some((c) => c.end === null || c.end > settledAt)) settledAt = now();
      const lastGap = gaps[gaps.length - 1];
      if (lastGap && lastGap.start + lastGap.duration > settledAt) settledAt = lastGap.start + lastGap.duration;
    }
    stopStalls();
    const t0 = unlock.clickAt;
    const first = unlock.firstCardAt;
    const rel = (t) => (t === null ? null : Math.round(t - t0));
    const timed = commands.map((c) => ({ name: c.name, start: rel(c.start), end: rel(c.end), ms: c.end === null ? null : Math.round(c.end - c.start) }));
    const unlockCommand = timed.find((c) => c.name === 'unlock_vault');
    const ready = performance.getEntriesByName(INDEX_READY)[0];
    return {
      firstCard: rel(first),
      indexReady: ready ? rel(ready.startTime) : null,
      unlockVault: unlockCommand ? unlockCommand.ms : null,
      commands: timed,
      before: {
        longTask: longest(within(longTasks, t0, first)),
        gap: longest(within(gaps, t0, first)),
        longTasks: within(longTasks, t0, first).map((t) => [rel(t.start), Math.round(t.duration)]),
        gaps: within(gaps, t0, first).map((t) => [rel(t.start), Math.round(t.duration)]),
      },
      after: {
        longTask: longest(within(longTasks, first, Infinity)),
        gap: longest(within(gaps, first, Infinity)),
        longTasks: within(longTasks, first, Infinity).map((t) => [rel(t.start), Math.round(t.duration)]),
        gaps: within(gaps, first, Infinity).map((t) => [rel(t.start), Math.round(t.duration)]),
      },
    };
  }

  // ---- actions ----------------------------------------------------------------------------------
  /**
   * What a person does on the notes page: types queries that match thousands, then hundreds of notes
   * and deletes them letter by letter, clears the field with its button and with the keys, types a
   * tag query and picks a suggestion, picks tags in the tag list, and switches folders.
   */
  function scenario() {
    const actions = [];
    const typeText = (group, text) => {
      for (const key of text) actions.push({ group, kind: 'key', key });
    };
    const backspaces = (group, n) => {
      for (let i = 0; i < n; i++) actions.push({ group, kind: 'key', key: 'Backspace' });
    };
    const click = (group, selector, text) => actions.push({ group, kind: 'click', selector, text });
    const clearButton = () => click('clear', 'button[aria-label="Clear search"]');
    const common = WORDS[30];
    const middle = WORDS[300];
    const rare = WORDS[900];
    typeText('typing', common);
    backspaces('typing', common.length);
    typeText('typing', middle);
    clearButton();
    typeText('typing', `${rare} ${common}`);
    actions.push({ group: 'clear', kind: 'key', key: 'SelectAll' });
    actions.push({ group: 'clear', kind: 'key', key: 'Backspace' });
    typeText('typing', rare);
    backspaces('typing', rare.length);
    typeText('tag query', '#wo');
    click('tag query', '#search-tag-suggestions button', '#workshop');
    clearButton();
    typeText('tag query', '#');
    backspaces('tag query', 1);
    click('tag filter', '.cloud button', 'ideas');
    click('tag filter', '.cloud button', 'travel');
    typeText('typing', middle.slice(0, 3));
    clearButton();
    click('tag filter', '.cloud button', 'travel');
    click('folder', '[role="tree"] .name-button', 'Work');
    click('folder', '[role="tree"] .name-button', 'Projects');
    click('folder', '[role="tree"] .name-button', 'Archive');
    click('folder', '[role="tree"] .name-button', 'Recipes');
    click('folder', 'button[aria-label="All notes"]');
    return actions;
  }

  /** Marks the element a click action aims at (data-probe-target="1"); false when there is none. */
  function mark(action) {
    for (const old of document.querySelectorAll('[data-probe-target]')) old.removeAttribute('data-probe-target');
    const candidates = [...document.querySelectorAll(action.selector)];
    const target = action.text == null ? candidates[0] : candidates.find((el) => el.textContent.trim() === action.text);
    if (!target) return false;
    target.setAttribute('data-probe-target', '1');
    return true;
  }

  const steps = [];
  const groups = new Map();
  let step = null;
  let mutations = 0;
  let lastMutationAt = 0;
  const observer = new MutationObserver(() => {
    mutations += 1;
    lastMutationAt = now();
  });

  // A key counts from its press; a click from the click itself (a person's press and release take
  // their own time, and the page acts on the release).
  function onInput(event) {
    if (step === null || step.t0 !== null) return;
    if (event.type === 'click' && step.kind !== 'click') return;
    if (event.type === 'keydown' && step.kind !== 'key') return;
    step.t0 = event.timeStamp;
    // Runs once the task that handled the input, with its microtasks, is over.
    setTimeout(() => {
      if (step !== null) step.handledAt = now();
    }, 0);
  }

  /** Call before an action of `group` ('key' or 'click'); that input starts its clock. */
  function arm(group, label, kind = 'key') {
    const list = document.querySelector('.note-list');
    observer.disconnect();
    if (list) observer.observe(list, { subtree: true, childList: true, characterData: true, attributes: true });
    mutations = 0;
    step = { group, label, kind, t0: null, handledAt: null };
    if (!groups.has(group)) groups.set(group, []);
    watchStalls();
    window.addEventListener('keydown', onInput, true);
    window.addEventListener('click', onInput, true);
  }

  /**
   * Waits until the list has been still for `quietMs`; returns the time from the input to the end of
   * the last frame that showed a change of the list (the first frame after the input when the list
   * did not change), with the list's state then.
   */
  async function settle({ quietMs = 250, timeoutMs = 30_000 } = {}) {
    const begin = now();
    while (step.t0 === null && now() - begin < timeoutMs) await sleep(5);
    window.removeEventListener('keydown', onInput, true);
    window.removeEventListener('click', onInput, true);
    const t0 = step.t0 ?? begin;
    let seen = 0;
    let resultEnd = null;
    let firstEnd = null;
    while (now() - begin < timeoutMs) {
      await nextFrame();
      const changed = mutations !== seen;
      seen = mutations;
      const end = await new Promise((done) => setTimeout(() => done(now()), 0));
      if (firstEnd === null) firstEnd = end;
      if (changed) resultEnd = end;
      if (now() - Math.max(lastMutationAt, t0) >= quietMs && !changed) break;
    }
    const end = now();
    for (const old of document.querySelectorAll('[data-probe-target]')) old.removeAttribute('data-probe-target');
    const cards = [...document.querySelectorAll('.note-list .card .title')].slice(0, 5).map((el) => el.textContent.trim());
    const count = document.querySelector('.note-list .count')?.textContent.trim() ?? null;
    const record = {
      group: step.group,
      label: step.label,
      latency: (resultEnd ?? firstEnd) - t0,
      handled: step.handledAt === null ? null : step.handledAt - t0,
      longTask: longest(within(longTasks, t0 - 1, end)),
      gap: longest(within(gaps, t0 - 1, end)),
      count,
      cards,
    };
    steps.push(record);
    groups.get(step.group).push(record);
    step = null;
    return record;
  }

  function percentile(values, p) {
    if (values.length === 0) return null;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
  }

  /** Per group: latency p50, p95 and max, and the longest stall; with every step. */
  function results() {
    stopStalls();
    const summary = {};
    for (const [group, list] of groups) {
      const latencies = list.map((s) => s.latency);
      summary[group] = {
        n: list.length,
        p50: percentile(latencies, 50),
        p95: percentile(latencies, 95),
        max: Math.max(...latencies),
        handledP95: percentile(list.map((s) => s.handled ?? 0), 95),
        longTask: Math.max(...list.map((s) => s.longTask)),
        gap: Math.max(...list.map((s) => s.gap)),
      };
    }
    return { summary, steps };
  }

  function reset() {
    steps.length = 0;
    groups.clear();
    longTasks.length = 0;
    gaps.length = 0;
  }

  window.__notesProbe = { seed, armUnlock, unlockResult, scenario, mark, arm, settle, results, reset, call };
})();
