// Opens and closes the same 48 MB PDF through the interface's own controls, and reads the memory
// of the app's processes from /proc once it has settled after 1 and after 30 cycles.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { App } from '../../host/tests/e2e/driver.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { PDFDocument, PDFName, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = require('@cantoo/pdf-lib');

const CYCLES = Number(process.env.BENCH_CYCLES ?? 30);
const MB = 1024 * 1024;

// Eight pages, each a 1700 × 1200 uncompressed picture: about 48 MB that every open must carry.
async function makeLargePdf() {
  const doc = await PDFDocument.create();
  const width = 1700;
  const height = 1200;
  for (let p = 0; p < 8; p++) {
    const pixels = Buffer.alloc(width * height * 3);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + p * 31 + (i >>> 11)) & 0xff;
    const image = doc.context.stream(pixels, {
      Type: 'XObject', Subtype: 'Image', Width: width, Height: height, ColorSpace: 'DeviceRGB', BitsPerComponent: 8,
    });
    const ref = doc.context.register(image);
    const page = doc.addPage([595, 842]);
    page.node.setXObject(PDFName.of('Im0'), ref);
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(555, 0, 0, 392, 20, 400), drawObject('Im0'), popGraphicsState());
  }
  return Buffer.from(await doc.save({ useObjectStreams: false }));
}

// Resident and proportional memory of every process below this one, and of the web process.
function memory() {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      parents.set(Number(entry), Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0));
      names.set(Number(entry), /^Name:\s+(.*)$/m.exec(status)?.[1] ?? '');
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === process.pid) return true;
    return false;
  };
  let total = 0;
  let web = 0;
  for (const pid of parents.keys()) {
    if (!below(pid)) continue;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) * 1024;
      total += pss;
      if (names.get(pid).startsWith('WebKitWebProces')) web += pss;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return { total, web };
}

// Memory once it stops moving: two readings a second apart within 1 %, or after 30 s.
async function settled() {
  let last = memory();
  for (let i = 0; i < 30; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = memory();
    if (Math.abs(now.web - last.web) < last.web * 0.01) return now;
    last = now;
  }
  return last;
}

const dir = mkdtempSync(join(tmpdir(), 'nibora-open-close-'));
const file = join(dir, 'large.pdf');
writeFileSync(file, await makeLargePdf());
const size = readFileSync(file).length;

const app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: file } });
// Bounds a wait only: a busy machine may take minutes to show a 48 MB document.
const until = async (script, what, timeoutMs = 300000) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await app.execute(script)) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

async function cycle() {
  await app.execute(`document.querySelector('.home-dropzone').click(); return true`);
  // Shown: the first page and the thumbnails painted.
  await until(`return document.querySelector('.page canvas') !== null && document.querySelector('.thumb img') !== null`, 'the document');
  await app.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', code: 'KeyW', ctrlKey: true, bubbles: true })); return true`);
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
}

try {
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
  const start = await settled();
  await cycle();
  const one = await settled();
  const began = Date.now();
  for (let i = 1; i < CYCLES; i++) await cycle();
  const perCycle = (Date.now() - began) / (CYCLES - 1);
  const many = await settled();
  const fmt = (b) => `${(b / MB).toFixed(0)} MB`;
  const growth = (many.web - one.web) / one.web;
  console.log(`open and close of a ${(size / MB).toFixed(0)} MB PDF in the desktop app (WebKitGTK), memory once settled (PSS):`);
  console.log(`  before the first open   web process ${fmt(start.web)}   all processes ${fmt(start.total)}`);
  console.log(`  after 1 cycle           web process ${fmt(one.web)}   all processes ${fmt(one.total)}`);
  console.log(`  after ${CYCLES} cycles         web process ${fmt(many.web)}   all processes ${fmt(many.total)}`);
  console.log(`  growth from 1 to ${CYCLES}      ${(growth * 100).toFixed(1)} %  (target: within 10 %)   ${perCycle.toFixed(0)} ms per cycle`);
  console.log(`  load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}
