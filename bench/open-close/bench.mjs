// Opens and closes the same 48 MB PDF through the interface's own controls, and reads the memory
// of the app's processes from /proc once it has settled after 1 and after 30 cycles.
// BENCH_CYCLES sets the cycles, BENCH_PART a part of a cycle alone (below), BENCH_FLATE=1 compresses the
// pictures (as most files have them: each is then inflated on every open), BENCH_THUMBNAILS=0 hides
// the thumbnail column, BENCH_VISIT=1 draws every page, BENCH_SETTLE=1 closes only once the text layer and
// the thumbnails are done, BENCH_POINTS adds readings, BENCH_DETAIL=1
// (or 2, finer) adds where in the web process memory changed.
import { appendFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { App } from '../../host/tests/e2e/driver.mjs';
import { processesBelow } from '../../host/tests/e2e/processes.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { PDFDocument, PDFName, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = require('@cantoo/pdf-lib');

const CYCLES = Number(process.env.BENCH_CYCLES ?? 30);
const MB = 1024 * 1024;
const PAGES = 8;

const FLATE = process.env.BENCH_FLATE === '1';

// Eight pages, each a 1700 × 1200 picture, uncompressed unless BENCH_FLATE=1: about 48 MB that every
// open must carry.
async function makeLargePdf() {
  const doc = await PDFDocument.create();
  const width = 1700;
  const height = 1200;
  for (let p = 0; p < PAGES; p++) {
    const pixels = Buffer.alloc(width * height * 3);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + p * 31 + (i >>> 11)) & 0xff;
    const image = doc.context[FLATE ? 'flateStream' : 'stream'](pixels, {
      Type: 'XObject', Subtype: 'Image', Width: width, Height: height, ColorSpace: 'DeviceRGB', BitsPerComponent: 8,
    });
    const ref = doc.context.register(image);
    const page = doc.addPage([595, 842]);
    page.node.setXObject(PDFName.of('Im0'), ref);
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(555, 0, 0, 392, 20, 400), drawObject('Im0'), popGraphicsState());
  }
  return Buffer.from(await doc.save({ useObjectStreams: false }));
}

// The app's processes (below this one) with their names.
const processes = () => processesBelow(process.pid);

const isWebProcess = ({ name }) => name.startsWith('WebKitWebProces');

// Proportional memory (PSS) of every process of the app, and of the web process; and the web
// process's own memory (private pages: PSS also moves with the other programs that share its
// libraries, which on a shared machine come and go).
function memory() {
  let total = 0;
  let web = 0;
  let webOwn = 0;
  for (const proc of processes()) {
    try {
      const rollup = readFileSync(`/proc/${proc.pid}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) * 1024;
      total += pss;
      if (isWebProcess(proc)) {
        web += pss;
        for (const kind of ['Private_Clean', 'Private_Dirty']) webOwn += Number(new RegExp(`^${kind}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0) * 1024;
      }
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return { total, web, webOwn };
}

// The web process's threads that run page workers (PDF.js runs in one).
function workerThreads() {
  let count = 0;
  for (const proc of processes().filter(isWebProcess)) {
    try {
      for (const task of readdirSync(`/proc/${proc.pid}/task`)) {
        const name = readFileSync(`/proc/${proc.pid}/task/${task}/comm`, 'utf8').trim();
        if (/^WebCore: Worker/.test(name)) count++;
      }
    } catch {
      // ended meanwhile
    }
  }
  return count;
}

// Where the web process's memory lies, for finding what grows: PSS by kind of mapping.
function webBreakdown() {
  const kinds = new Map();
  for (const proc of processes().filter(isWebProcess)) {
    let kind = '';
    try {
      for (const line of readFileSync(`/proc/${proc.pid}/smaps`, 'utf8').split('\n')) {
        const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
        if (head) {
          const name = head[1];
          kind = name === '' ? 'anonymous' : name.startsWith('/') ? (/\.so/.test(name) ? 'libraries' : 'files') : name;
          // BENCH_DETAIL=2 splits anonymous memory by access and size of the mapping: the JIT's code
          // region is executable, the engine's heaps are large reservations, the C allocator's
          // blocks and arenas are smaller.
          if (process.env.BENCH_DETAIL === '2' && kind === 'anonymous') {
            const [from, to] = line.split(' ')[0].split('-').map((x) => parseInt(x, 16));
            const span = to - from;
            const perms = line.split(' ')[1];
            kind = `anonymous ${perms} ${span >= 1 << 30 ? '≥1 GB' : span >= 64 * MB ? '≥64 MB' : span >= 8 * MB ? '8–64 MB' : span >= MB ? '1–8 MB' : '<1 MB'}`;
          }
          continue;
        }
        const pss = /^Pss:\s+(\d+)/.exec(line);
        if (pss) kinds.set(kind, (kinds.get(kind) ?? 0) + Number(pss[1]) * 1024);
      }
    } catch {
      // ended meanwhile
    }
  }
  return kinds;
}

// Memory once the app has settled: no page worker left running when `workerless` (an idle PDF.js
// worker ends on its own), then the web process's PSS steady over five readings a second apart
// (within 1 %). The bound is only for a machine so busy that it never settles.
async function settled({ workerless = false } = {}) {
  const deadline = Date.now() + 600000;
  const readings = [];
  for (;;) {
    const now = memory();
    const quiet = !workerless || workerThreads() === 0;
    if (quiet) readings.push(now);
    else readings.length = 0;
    const last = readings.slice(-5);
    if (last.length === 5) {
      const webs = last.map((r) => r.web);
      if (Math.max(...webs) - Math.min(...webs) <= Math.min(...webs) * 0.01) return now;
    }
    if (Date.now() > deadline) {
      console.log('  (did not settle within the bound; last reading taken)');
      return now;
    }
    await new Promise((r) => setTimeout(r, 1000));
  }
}

const dir = mkdtempSync(join(tmpdir(), 'nibora-open-close-'));
const file = join(dir, 'large.pdf');
writeFileSync(file, await makeLargePdf());
const size = readFileSync(file).length;

const app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: file } });
// BENCH_ENGINE_LOG names a file for the engine's own messages (e.g. its collections with JSC_logGC=1).
if (process.env.BENCH_ENGINE_LOG) app.driver.stderr.on('data', (d) => appendFileSync(process.env.BENCH_ENGINE_LOG, d));
// Bounds a wait only: a busy machine may take minutes to show a 48 MB document.
const until = async (script, what, timeoutMs = 300000) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await app.execute(script)) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

// Opening through the home screen's drop zone (the test open path stands in for the file dialog), and
// closing with Ctrl+W back to the home screen.
const openDocument = () => app.execute(`document.querySelector('.home-dropzone').click(); return true`);
async function closeDocument() {
  await app.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', code: 'KeyW', ctrlKey: true, bubbles: true })); return true`);
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
}

// What one cycle does. `all`: open and close through the interface's own controls. The parts, to
// find which of them keeps memory: `read` reads the file through the file channel and drops it;
// `worker` starts PDF.js's worker thread, waits until it answers, and ends it.
const PART = process.env.BENCH_PART ?? 'all';
const VISIT = process.env.BENCH_VISIT === '1';
const SETTLE = process.env.BENCH_SETTLE === '1';
const workerUrl = `nibora://localhost/assets/${readdirSync(new URL('../../ui/dist/assets', import.meta.url)).find((f) => /^pdfWorker-.*\.js$/.test(f))}`;
const cycles = {
  async all() {
    await openDocument();
    // Shown: the first page and the thumbnails painted (only the page with BENCH_THUMBNAILS=0).
    await until(`return document.querySelector('.page canvas') !== null && (${!THUMBNAILS} || document.querySelector('.thumb img') !== null)`, 'the document');
    // BENCH_VISIT=1: every page is scrolled to and drawn, to tell what each page drawn keeps from
    // what the thumbnail column keeps (with BENCH_THUMBNAILS=0).
    if (VISIT) {
      for (let n = 2; n <= PAGES; n++) {
        await app.execute(`const v = document.querySelector('.page-viewport'); v.scrollTop = v.scrollHeight * ${(n - 1) / PAGES}; return true`);
        await until(`return !!document.querySelector('.page[data-page="${n}"] canvas')`, `page ${n}`);
      }
    }
    // BENCH_SETTLE=1: closed only once the first page's text layer is built and every thumbnail in
    // the column has its picture, to tell what work stopped half-way keeps from what finished work keeps.
    if (SETTLE) {
      await until(
        `return !!document.querySelector('.page[data-page="1"] .textLayer .endOfContent')
           && (${!THUMBNAILS} || [...document.querySelectorAll('.thumb')].every((t) => t.querySelector('img')))`,
        'the text layer and the thumbnails',
      );
    }
    await closeDocument();
  },
  async read() {
    await app.execute(
      `window.__read = null;
       window.__NIBORA_FILES__.readPdf(JSON.stringify({ path: arguments[0], bookmark: null }))
         .then((b) => (window.__read = b.bytes.byteLength), (e) => (window.__read = String(e.message)));
       return true`,
      [file],
    );
    await until(`return window.__read !== null`, 'the read');
    const read = await app.execute(`return window.__read`);
    if (read !== size) throw new Error(`read ${read}`);
  },
  async worker() {
    await app.execute(
      `window.__ready = false;
       const worker = new Worker(arguments[0], { type: 'module' });
       worker.onmessage = (event) => {
         if (event.data?.action === 'ready') { worker.terminate(); window.__ready = true; }
       };
       return true`,
      [workerUrl],
    );
    await until(`return window.__ready`, 'the worker');
  },
};
// BENCH_THUMBNAILS=0: the thumbnail column is hidden before the first reading (the setting outlives
// the document), to tell what the thumbnails' drawing keeps from what the page view keeps.
const THUMBNAILS = process.env.BENCH_THUMBNAILS !== '0';
async function hideThumbnails() {
  await openDocument();
  const toggle = `button.icon-btn[aria-pressed="true"]`;
  await until(`return !!document.querySelector('.page canvas') && !!document.querySelector('${toggle}')`, 'the document');
  await app.execute(`document.querySelector('${toggle}').click(); return true`);
  await until(`return !document.querySelector('.thumb')`, 'the thumbnails hidden');
  await closeDocument();
}
const cycle = cycles[PART];
if (!cycle) throw new Error(`BENCH_PART is one of ${Object.keys(cycles).join(', ')}`);

const fmt = (b) => `${(b / MB).toFixed(0)} MB`;
const detail = process.env.BENCH_DETAIL ? webBreakdown : () => null;
function printDetail(label, before, after) {
  if (!before || !after) return;
  const rows = [...after.keys()]
    .map((kind) => [kind, (after.get(kind) ?? 0) - (before.get(kind) ?? 0)])
    .filter(([, d]) => Math.abs(d) >= MB)
    .sort((a, b) => b[1] - a[1]);
  console.log(`  web process by mapping, ${label}: ${rows.map(([k, d]) => `${k} ${d > 0 ? '+' : ''}${fmt(d)}`).join(', ')}`);
}

// An idle page keeps its garbage until the engine next collects, which it does when the page
// allocates: a reading at rest shows how long ago that was as much as what is kept. So each point
// is read twice: at rest, and as the lowest reading while the page allocates (and drops) memory in
// rounds, until two rounds in a row no longer lower it: what any further use of the app brings
// about. The lowest, since a reading may also hold the rounds' own garbage.
async function collected() {
  let lowest = memory();
  for (let misses = 0; misses < 2; ) {
    await app.execute(
      `for (let i = 0; i < 32; i++) { const buffer = new ArrayBuffer(8 * 1024 * 1024); new Uint8Array(buffer).fill(1); const objects = []; for (let j = 0; j < 50000; j++) objects.push({ j }); }
       return true`,
    );
    const now = await settled({ workerless: true });
    if (now.web < lowest.web * 0.99) misses = 0;
    else misses++;
    if (now.web < lowest.web) lowest = now;
  }
  return lowest;
}

async function point() {
  const rest = await settled({ workerless: true });
  const kinds = detail();
  return { rest, kept: await collected(), kinds };
}

// BENCH_POINTS adds readings after other cycle counts (e.g. 1,30,60,90), to tell growth that goes on
// from a cache that fills up and stops.
const POINTS = [...new Set([1, CYCLES, ...(process.env.BENCH_POINTS ?? '').split(',').filter(Boolean).map(Number)])]
  .filter((n) => Number.isInteger(n) && n >= 1 && n <= CYCLES)
  .sort((a, b) => a - b);

try {
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
  if (!THUMBNAILS) await hideThumbnails();
  const start = await point();
  const readings = new Map();
  let done = 0;
  let cycleTime = 0;
  for (const at of POINTS) {
    const began = Date.now();
    for (; done < at; done++) await cycle();
    if (at > 1) cycleTime += Date.now() - began;
    readings.set(at, await point());
  }
  const one = readings.get(1);
  const perCycle = cycleTime / Math.max(1, CYCLES - 1);
  const what = PART === 'all' ? 'open and close' : `only the ${PART === 'read' ? 'file channel read' : 'PDF.js worker start and end'}`;
  console.log(`${what} of a ${(size / MB).toFixed(0)} MB PDF in the desktop app (WebKitGTK), ${perCycle.toFixed(0)} ms per cycle; memory (PSS) at rest / after the engine collected:`);
  const pair = (key, p) => `${fmt(p.rest[key])} / ${fmt(p.kept[key])}`;
  const row = (label, p) => console.log(`  ${label.padEnd(22)}  web process ${pair('web', p)} (own ${pair('webOwn', p)})   all processes ${pair('total', p)}`);
  const pct = (key, at, many) => `${(((many[at][key] - one[at][key]) / one[at][key]) * 100).toFixed(1)} %`;
  row('before the first open', start);
  for (const [at, p] of readings) row(`after ${at} cycle${at > 1 ? 's' : ''}`, p);
  for (const [n, many] of readings) {
    if (n === 1) continue;
    for (const [at, label] of [['rest', 'at rest'], ['kept', 'collected']]) {
      console.log(`  growth from 1 to ${n}, ${label.padEnd(9)}: web process ${pct('web', at, many)} (own ${pct('webOwn', at, many)}), all processes ${pct('total', at, many)}${n === CYCLES ? '   (target: within 10 %)' : ''}`);
    }
  }
  // Growth per cycle between later points: the cycle-1 reading depends on when the engine last
  // collected, so steady growth shows most clearly as a slope between points past the first.
  const later = [...readings].filter(([n]) => n > 1);
  for (let i = 1; i < later.length; i++) {
    const [[from, a], [to, b]] = [later[i - 1], later[i]];
    const slope = (key, at) => `${(((b[at][key] - a[at][key]) / (to - from)) / 1024).toFixed(0)} KB`;
    console.log(`  per cycle from ${from} to ${to}, collected: web process ${slope('web', 'kept')} (own ${slope('webOwn', 'kept')}), all processes ${slope('total', 'kept')}`);
  }
  let previous = [0, start];
  for (const [n, p] of readings) {
    printDetail(`${n} cycle${n > 1 ? 's' : ''} after ${previous[0] || 'none'}, at rest`, previous[1].kinds, p.kinds);
    previous = [n, p];
  }
  console.log(`  load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
