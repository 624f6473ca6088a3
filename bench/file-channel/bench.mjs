// Document bytes between disk and the page of the real app, against the shell's own tools on the
// same file in the same run, interleaved round by round:
//   read:  readPath of a 100 MB PDF into the page (an ArrayBuffer)   vs  cat FILE > /dev/null
//   save:  the adapter's write of 100 MB from the page to a new file, flushed and renamed into place
//                                                                      vs  cp FILE COPY && sync COPY
// The tools' times include starting them; the time to start `true` is shown beside them.
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, openSync, closeSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { App } from '../../host/tests/e2e/driver.mjs';

const MB = 1024 * 1024;
const size = Number(process.env.BENCH_MB ?? 100) * MB;
const rounds = Number(process.env.BENCH_ROUNDS ?? 9);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const timed = (fn) => {
  const t0 = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t0) / 1e6;
};

const folder = mkdtempSync(join(process.env.BENCH_DIR ?? tmpdir(), 'nibora-bench-channel-'));
const source = join(folder, 'big.pdf');
const bytes = Buffer.alloc(size);
for (let i = 0; i < size; i += 4096) bytes.writeUInt32LE((i * 2654435761) >>> 0, i);
writeFileSync(source, bytes);
const devNull = openSync('/dev/null', 'w');

const app = await App.start();
// BENCH_ENGINE_LOG names a file for the engine's own messages.
if (process.env.BENCH_ENGINE_LOG) app.driver.stderr.on('data', (d) => appendFileSync(process.env.BENCH_ENGINE_LOG, d));
try {
  await app.executeAsync(`for (let i = 0; i < 300 && !window.__NIBORA_PLATFORM__; i++) await new Promise((r) => setTimeout(r, 50));`);
  const fast = await app.execute(`return typeof window.__NIBORA_FILES__?.readPdf === 'function'`);
  const readInPage = () =>
    app.executeAsync(
      `const t0 = performance.now();
       const file = await window.__NIBORA_PLATFORM__.readPath(input[0]);
       return { ms: performance.now() - t0, length: file.bytes.length };`,
      [source],
    );
  // The page's write path as the adapter takes it (the save dialog aside).
  const saveFromPage = (target) =>
    app.executeAsync(
      `const [target, size] = input;
       window.__benchBytes ??= new Uint8Array(size).fill(0x5a);
       const t0 = performance.now();
       if (window.__NIBORA_FILES__) await window.__NIBORA_FILES__.writeFile(encodeURIComponent(target), window.__benchBytes);
       else {
         const r = await fetch('ipc://localhost/write_file', { method: 'POST', body: window.__benchBytes,
           headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(target) } });
         if (!r.ok) throw new Error(await r.text());
       }
       return performance.now() - t0;`,
      [target, size],
    );
  const readOverScheme = () =>
    app.executeAsync(
      `const t0 = performance.now();
       const r = await fetch('ipc://localhost/read_pdf', { method: 'POST', headers: { 'content-type': 'application/json' },
         body: JSON.stringify({ path: input[0], bookmark: null }) });
       const length = (await r.arrayBuffer()).byteLength;
       return { ms: performance.now() - t0, length };`,
      [source],
    );

  // Warm the page cache and both paths once.
  execFileSync('cat', [source], { stdio: ['ignore', devNull, 'inherit'] });
  await readInPage();
  await saveFromPage(join(folder, 'page.pdf'));

  const t = { cat: [], page: [], cp: [], save: [], start: [] };
  for (let i = 0; i < rounds; i++) {
    t.start.push(timed(() => execFileSync('true')));
    t.cat.push(timed(() => execFileSync('cat', [source], { stdio: ['ignore', devNull, 'inherit'] })));
    const r = await readInPage();
    if (r.length !== size) throw new Error(`the page got ${r.length} bytes`);
    t.page.push(r.ms);
    // Both write a new file (removed after timing): replacing one would add the old one's removal.
    const copy = join(folder, `copy-${i}.pdf`);
    t.cp.push(timed(() => execFileSync('sh', ['-c', 'cp "$1" "$2" && sync "$2"', 'sh', source, copy])));
    rmSync(copy);
    const saved = join(folder, `page-${i}.pdf`);
    t.save.push(await saveFromPage(saved));
    const written = readFileSync(saved);
    if (written.length !== size || written[0] !== 0x5a || written[size - 1] !== 0x5a) throw new Error('the saved file is not whole');
    rmSync(saved);
  }
  const scheme = await readOverScheme();

  const [cat, page, cp, save, start] = ['cat', 'page', 'cp', 'save', 'start'].map((k) => median(t[k]));
  // The spread shows how steady the disk was: a flush can take ten times longer from one round to the next.
  const spread = (k) => `(${Math.min(...t[k]).toFixed(0)}–${Math.max(...t[k]).toFixed(0)})`;
  const load = loadavg().map((x) => x.toFixed(2)).join(' ');
  console.log(`File channel, ${size / MB} MB, median of ${rounds} interleaved rounds (load average ${load}):`);
  console.log(`  path: ${fast ? 'file descriptors through the web-process extension' : 'the command channel (no extension)'}`);
  console.log(`  cat FILE > /dev/null      ${cat.toFixed(0)} ms ${spread('cat')}   (starting a program: ${start.toFixed(0)} ms)`);
  console.log(`  readPath into the page    ${page.toFixed(0)} ms ${spread('page')}   ratio ${(page / cat).toFixed(2)}x to cat   (goal <= 3x)`);
  console.log(`  cp FILE COPY && sync COPY ${cp.toFixed(0)} ms ${spread('cp')}`);
  console.log(`  save from the page        ${save.toFixed(0)} ms ${spread('save')}   ratio ${(save / cp).toFixed(2)}x to cp + sync   (goal <= 1.5x)`);
  console.log(`  for comparison, read_pdf over the command channel once: ${scheme.ms.toFixed(0)} ms (${(scheme.ms / cat).toFixed(0)}x to cat)`);
} finally {
  closeSync(devNull);
  await app.stop();
  rmSync(folder, { recursive: true, force: true });
}
