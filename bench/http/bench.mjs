// Download of a large answer from a local server through the host's HTTP service into the page (the
// desktop adapter's fetch, read chunk by chunk), against curl; the host process's memory meanwhile.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync } from 'node:fs';

import { App, binary } from '../../host/tests/e2e/driver.mjs';
import { processesOf } from '../../host/tests/e2e/processes.mjs';
import { startServer } from '../../host/tests/http/test_server.mjs';

const MB = 1024 * 1024;
const size = Number(process.env.BENCH_MB ?? 50) * MB;
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rate = (ms) => `${(size / MB / (ms / 1000)).toFixed(0)} MB/s`;

// Resident memory of the host process (the UI process: the HTTP service and the channel live there).
function rssBytes(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) * 1024;
}

const server = await startServer();
const url = `http://127.0.0.1:${server.port}/bytes?size=${size}`;

const curlTimes = [];
for (let i = 0; i < rounds; i++) {
  // Asynchronous: the server runs in this process.
  const { stdout } = await promisify(execFile)('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url]);
  curlTimes.push(Number(stdout) * 1000);
}

const app = await App.start();
try {
  await app.executeAsync(`
    for (let i = 0; i < 300 && !window.__NIBORA_PLATFORM__; i++) await new Promise((r) => setTimeout(r, 50));`);
  const pid = processesOf(binary)[0] ?? null;
  if (!pid) throw new Error('cannot find the host process');
  const hostTimes = [];
  const growths = [];
  for (let i = 0; i < rounds; i++) {
    const before = rssBytes(pid);
    let peak = before;
    const sampler = setInterval(() => {
      try {
        peak = Math.max(peak, rssBytes(pid));
      } catch {
        // the process is gone; the page call below fails
      }
    }, 10);
    const r = await app.executeAsync(
      `const t0 = performance.now();
       const response = await window.__NIBORA_PLATFORM__.fetch(input[0]);
       const reader = response.body.getReader();
       let length = 0, chunks = 0;
       for (;;) {
         const { done, value } = await reader.read();
         if (done) break;
         length += value.length;
         chunks++;
       }
       return { ms: performance.now() - t0, length, chunks, status: response.status };`,
      [url],
    );
    clearInterval(sampler);
    peak = Math.max(peak, rssBytes(pid));
    if (r.status !== 200 || r.length !== size) throw new Error(`the download answered ${JSON.stringify(r)}`);
    hostTimes.push(r.ms);
    growths.push(peak - before);
  }
  const curl = median(curlTimes);
  const host = median(hostTimes);
  console.log(`HTTP download, ${size / MB} MB from 127.0.0.1, median of ${rounds}:`);
  console.log(`  curl -o /dev/null        ${curl.toFixed(0)} ms   (${rate(curl)})`);
  console.log(`  host service -> page     ${host.toFixed(0)} ms   (${rate(host)})   ratio ${(host / curl).toFixed(1)}x to curl`);
  console.log(
    `  host peak memory growth  ${(Math.max(...growths) / MB).toFixed(1)} MB  (largest of ${rounds}; file ${size / MB} MB)`,
  );
} finally {
  await app.stop();
  server.close();
}
