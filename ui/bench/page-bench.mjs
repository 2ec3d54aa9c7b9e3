// The page's figures (make bench-page): the bundle's size raw and Brotli-compressed, search keystroke
// latency, unlock to an interactive workspace with 5,000 notes and a saved index in Chromium, the notes
// page with 5,000 and 10,000 notes of 2 KB (unlock to the first card, search, tags and folders;
// bench/notesAtScale.bench.ts, the real window's twin is tests/smoke/notes_bench.py), the note
// list of 5,000 notes in Chromium (render, scroll, search keystrokes), the note editor (keystroke to
// paint, switching notes, autosave of a 1 MB note; bench/editor.bench.ts), a 500-page PDF in the
// media viewer (time to the first page, memory after scrolling it through), the files page scrolled
// through 2,000 photos, a 200 MB file dropped onto it, and command bodies of 10 MB between Chromium
// and the test host against curl (bench/bridge.bench.ts).
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

// 1. Bundle size.
const dist = join(import.meta.dirname, '..', 'dist');
const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(dist);
let raw = 0;
let brotli = 0;
for (const path of files) {
  const bytes = readFileSync(path);
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  brotli += packed;
  console.log(`  ${path.slice(dist.length + 1).padEnd(40)} ${String(bytes.length).padStart(9)} B raw ${String(packed).padStart(8)} B brotli`);
}
console.log(`bundle: ${raw} B raw, ${brotli} B brotli (${files.length} files)`);

// 2. Search keystrokes (the same V8 engine as Chromium, without drawing) and 3. unlock to an
// interactive workspace with 5,000 notes and a saved index in Chromium through the test host.
execFileSync('npx', ['vitest', 'run', '--config', 'vitest.bench.config.ts'], { stdio: 'inherit', cwd: join(import.meta.dirname, '..') });

// 4. One 200 MB file dropped onto the files page: time to its card and peak memory of page and backend.
execFileSync(process.execPath, ['--experimental-websocket', '--no-warnings', 'bench/drop-bench.mjs'], { stdio: 'inherit', cwd: join(import.meta.dirname, '..') });
