// read_pdf / write_file of a large file through the real channel, and start-up to first paint.
import { execFileSync } from 'node:child_process';
import { closeSync, fsyncSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { App, binary } from '../../host/tests/e2e/driver.mjs';
import { processesOf, processStartEpochMs } from '../../host/tests/e2e/processes.mjs';

const MB = 1024 * 1024;
const size = Number(process.env.BENCH_MB ?? 100) * MB;
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const dir = mkdtempSync(join(tmpdir(), 'nibora-bench-'));
const source = join(dir, 'big.pdf');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t) => `${t.toFixed(0)} ms`;
const rate = (t) => `${(size / MB / (t / 1000)).toFixed(0)} MB/s`;

function time(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// Incompressible content, so nothing along the way can shortcut it.
const bytes = Buffer.alloc(size);
for (let i = 0; i < size; i += 4) bytes.writeUInt32LE((Math.imul(i, 2654435761) ^ (i >>> 7)) >>> 0, i);
bytes.write('%PDF-1.7\n', 0);
writeFileSync(source, bytes);

// Baselines: a plain read of the (cached) file, and a plain copy with and without fsync.
readFileSync(source);
const plainRead = median(Array.from({ length: rounds }, () => time(() => readFileSync(source))));
const plainCopy = median(Array.from({ length: rounds }, (_, i) => time(() => execFileSync('cp', [source, join(dir, `copy${i}.pdf`)]))));
const syncedCopy = median(
  Array.from({ length: rounds }, (_, i) =>
    time(() => {
      const data = readFileSync(source);
      const fd = openSync(join(dir, `synced${i}.pdf`), 'w');
      writeSync(fd, data);
      fsyncSync(fd);
      closeSync(fd);
    }),
  ),
);

const app = await App.start();
try {
  // Start-up to first paint: process start to the page's first contentful paint.
  const paint = await app.executeAsync(`
    for (let i = 0; i < 100 && !performance.getEntriesByName('first-contentful-paint').length; i++)
      await new Promise((r) => setTimeout(r, 50));
    const fcp = performance.getEntriesByName('first-contentful-paint')[0];
    return { origin: performance.timeOrigin, fcp: fcp ? fcp.startTime : null };`);
  const pid = processesOf(binary)[0] ?? null;
  const started = pid ? processStartEpochMs(pid) : NaN;
  const firstPaint = paint.fcp === null ? NaN : paint.origin + paint.fcp - started;

  const reads = [];
  const writes = [];
  for (let i = 0; i < rounds; i++) {
    const r = await app.executeAsync(
      `const t0 = performance.now();
       const response = await fetch('ipc://localhost/read_pdf', { method: 'POST',
         headers: { 'content-type': 'application/json' }, body: JSON.stringify({ path: input[0], bookmark: null }) });
       const data = new Uint8Array(await response.arrayBuffer());
       const t1 = performance.now();
       window.__benchBytes = data;
       return { ms: t1 - t0, length: data.length, status: response.status, head: data[0] };`,
      [source],
    );
    if (r.status !== 200 || r.length !== size) throw new Error(`read_pdf answered ${JSON.stringify(r)}`);
    reads.push(r.ms);
    const target = join(dir, `written${i}.pdf`);
    const w = await app.executeAsync(
      `const t0 = performance.now();
       const response = await fetch('ipc://localhost/write_file', { method: 'POST', body: window.__benchBytes,
         headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(input[0]) } });
       const text = await response.text();
       return { ms: performance.now() - t0, status: response.status, text };`,
      [target],
    );
    if (w.status !== 200) throw new Error(`write_file answered ${JSON.stringify(w)}`);
    writes.push(w.ms);
    if (!readFileSync(target).equals(bytes)) throw new Error('written file differs');
    rmSync(target);
  }
  const read = median(reads);
  const write = median(writes);
  console.log(`host channel, ${size / MB} MB file, median of ${rounds}:`);
  console.log(`  plain read          ${ms(plainRead)}   (${rate(plainRead)})`);
  console.log(`  read_pdf            ${ms(read)}   (${rate(read)})   ratio ${(read / plainRead).toFixed(1)}x`);
  console.log(`  plain copy (cp)     ${ms(plainCopy)}   (${rate(plainCopy)})`);
  console.log(`  copy + fsync        ${ms(syncedCopy)}   (${rate(syncedCopy)})`);
  console.log(`  write_file          ${ms(write)}   (${rate(write)})   ratio ${(write / plainCopy).toFixed(1)}x to cp, ${(write / syncedCopy).toFixed(1)}x to copy + fsync`);
  console.log(`  start-up to first paint  ${ms(firstPaint)}  (process start to first contentful paint, WebDriver start-up included)`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
