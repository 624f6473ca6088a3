// Hostile input against the real app in WebKitGTK: paths that hold a NUL, files that are not
// regular or too large, files that are not PDFs, a long load cancelled, a closed document's page tree
// freed, pictures built to take the web process's memory, and the modes of everything the app and
// its web view helpers create.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, lstatSync, mkdtempSync, openSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync, ftruncateSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, patience } from './driver.mjs';
import { hostilePictureFiles, paperPng } from './hostile_pictures.mjs';
import { processesBelow } from './processes.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib');

async function makePdf(label, pages, { text = true } = {}) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) {
    const page = doc.addPage([595, 842]);
    if (text) page.drawText(`${label} ${i}`, { x: 72, y: 760, size: 24, font });
  }
  return Buffer.from(await doc.save());
}

const files = mkdtempSync(join(tmpdir(), 'nibora-safety-files-'));
const chosen = join(files, 'chosen.pdf');
let app;

const until = (script, what, args = []) => app.until(script, { what, args });
const click = (selector, text = null) => app.clickNow(selector, text);
const fileName = () => app.execute(`return document.querySelector('.toolbar-file-name')?.textContent ?? null`);
const toasts = () => app.execute(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent)`);
// The open dialog always answers `chosen`; the test puts there what the user picks.
const pick = () => click('.home-dropzone');

before(async () => {
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: chosen, NIBORA_TEST_SAVE_PATH: '' } });
  await app.reload({ clear: false });
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('the command channel', () => {
  test('every command that takes a path refuses one holding a NUL', async () => {
    writeFileSync(join(files, 'secret'), 'not a pdf');
    const nul = 'Invalid path: it holds a NUL character';
    const cases = [
      ['read_pdf', { path: join(files, 'secret') + '\u0000.pdf', bookmark: null }],
      ['bookmark_file', { path: join(files, 'secret') + '\u0000.pdf' }],
      ['reveal_file', { path: join(files, 'secret') + '\u0000' }],
      ['dialog_save', { default_path: join(files, 'a\u0000.pdf'), filters: [] }],
    ];
    for (const [name, args] of cases) {
      assert.deepEqual(await app.command(name, args), { status: 500, text: nul }, name);
    }
    for (const name of ['evil.sh%00.pdf', '.bashrc%00.txt']) {
      const written = await app.command('write_file', null, {
        raw: Buffer.from('#!/bin/sh').toString('base64'),
        headers: { 'x-path': encodeURIComponent(files + '/').replace(/%2F$/, '/') + name },
      });
      assert.deepEqual(written, { status: 500, text: nul }, name);
    }
    assert.deepEqual(readdirSync(files).sort(), ['secret']);
  });

  test('read_pdf answers at once for a FIFO, a device and a file over the limit, and keeps working', async () => {
    execFileSync('mkfifo', [join(files, 'pipe.pdf')]);
    execFileSync('mkfifo', [join(files, 'pipe2.pdf')]);
    symlinkSync('/dev/zero', join(files, 'zero.pdf'));
    const big = openSync(join(files, 'big.pdf'), 'w');
    ftruncateSync(big, 1024 * 1024 * 1024); // sparse
    closeSync(big);
    const cases = [
      ['pipe.pdf', 500, 'Not a regular file'],
      ['pipe2.pdf', 500, 'Not a regular file'],
      ['zero.pdf', 500, 'Not a regular file'],
      ['big.pdf', 413, 'This file is larger than 256 MB, the most that can be opened'],
    ];
    for (const [name, status, text] of cases) {
      assert.deepEqual(await app.command('read_pdf', { path: join(files, name), bookmark: null }), { status, text }, name);
    }
    const pdf = await makePdf('after', 1);
    writeFileSync(join(files, 'after.pdf'), pdf);
    const read = await app.command('read_pdf', { path: join(files, 'after.pdf'), bookmark: null });
    assert.ok(Buffer.from(read.base64, 'base64').equals(pdf));
    for (const name of ['pipe.pdf', 'pipe2.pdf', 'zero.pdf', 'big.pdf', 'after.pdf']) rmSync(join(files, name));
  });

  test('a save keeps the mode of the file it replaces and refuses a read-only one', async () => {
    const target = join(files, 'private.pdf');
    writeFileSync(target, 'old', { mode: 0o600 });
    const save = (path) =>
      app.command('write_file', null, { raw: Buffer.from('%PDF-1.7').toString('base64'), headers: { 'x-path': encodeURIComponent(path) } });
    assert.deepEqual(await save(target), { status: 200, text: 'null' });
    assert.equal(statSync(target).mode & 0o777, 0o600);
    const locked = join(files, 'locked.pdf');
    writeFileSync(locked, 'old', { mode: 0o444 });
    assert.deepEqual(await save(locked), { status: 500, text: 'The file is read-only, so it was not replaced' });
    assert.deepEqual(readdirSync(files).sort(), ['locked.pdf', 'private.pdf', 'secret']);
    for (const name of ['locked.pdf', 'private.pdf']) rmSync(join(files, name));
  });
});

describe('opening hostile files', () => {
  test('a large file of zeros named .pdf fails at once with the damaged-file message', async () => {
    writeFileSync(chosen, Buffer.alloc(200 * 1024 * 1024));
    await pick();
    await until(`return !!document.querySelector('.doc-error')`, 'the error panel');
    assert.match(await app.execute(`return document.querySelector('.doc-error-text').textContent`), /damaged or not a PDF/);
    assert.ok((await toasts()).some((t) => t.includes('The file is damaged or not a PDF')));
    rmSync(chosen);
  });

  test('Cancel during a long load returns to the document the user had', async () => {
    writeFileSync(chosen, await makePdf('first', 2));
    await click('.doc-error button');
    await until(`return document.querySelector('.page canvas') !== null`, 'the first document');
    const first = await fileName();
    // Thousands of pages keep the load busy long enough to cancel it.
    writeFileSync(chosen, await makePdf('long', 20000, { text: false }));
    await app.execute(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', code: 'KeyO', ctrlKey: true, bubbles: true })); return true`);
    // Found and pressed in one step: a fast machine may finish the load between two steps.
    const shown = await until(`
      const cancel = [...document.querySelectorAll('.doc-wait button')].find((b) => b.textContent === 'Cancel');
      if (!cancel) return false;
      const text = document.querySelector('.doc-wait').textContent;
      cancel.click();
      return text;`, 'Cancel');
    assert.match(shown, /Opening…/);
    await until(`return document.querySelector('.page canvas') !== null`, 'the first document again');
    assert.equal(await fileName(), first);
    rmSync(chosen);
  });
});

describe('a closed document', () => {
  // Weak references to the closed document's page tree, and rounds of allocation that make the engine
  // collect: anything that still holds a page, a text layer or a thumbnail keeps the whole tree, and
  // what it drew, for as long as the app runs.
  test('its pages, text layers and thumbnails are freed', async () => {
    await app.reload();
    writeFileSync(chosen, await makePdf('closed', 3));
    await pick();
    await until(
      `return !!document.querySelector('.page[data-page="1"] .textLayer .endOfContent')
         && document.querySelectorAll('.thumb').length === 3 && [...document.querySelectorAll('.thumb')].every((t) => t.querySelector('img'))`,
      'the text layer and the thumbnails',
    );
    await app.execute(`window.__closed = ['.page', '.page .textLayer', '.thumb img'].map((s) => new WeakRef(document.querySelector(s))); return true`);
    await click('.icon-btn', 'Close the document');
    await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
    await until(
      `for (let round = 0; round < 16; round++) {
         const objects = [];
         for (let i = 0; i < 100000; i++) objects.push({ i });
         new Uint8Array(4 * 1024 * 1024).fill(1);
       }
       return window.__closed.every((ref) => ref.deref() === undefined)`,
      'the closed page tree collected',
    );
    rmSync(chosen);
  });
});

// The app's web processes (below the WebDriver that started it), with their peak resident memory
// since it was last reset (`resetPeak`).
function webProcesses() {
  return processesBelow(app.driver.pid)
    .filter(({ name }) => name.startsWith('WebKitWebProces'))
    .map(({ pid, status }) => ({ pid, peak: Number(/^VmHWM:\s+(\d+) kB/m.exec(status)[1]) * 1024 }));
}

/** Starts the peak resident memory of process `pid` afresh from what it holds now. */
function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/** The app's one web process, with its peak memory measured from now on. */
function webProcessFromNow() {
  const [web] = webProcesses();
  assert.ok(web, 'the web process');
  resetPeak(web.pid);
  return webProcesses().find(({ pid }) => pid === web.pid);
}

describe('hostile pictures', () => {
  // name of the file (hostile_pictures.mjs), whether its picture is drawn or left out. The picture
  // with less data than it declares is handed by PDF.js to the engine's decoder as a whole picture
  // with rows missing, which the decoder refuses.
  // The last column bounds the web process's peak above what it held before the file: a safety
  // bound, not a speed target. A picture left out costs little (the short one about 0.4 GB, while
  // the engine's decoder reads it and refuses it): 1 GB, where without the limits the JPEG took
  // 2.4 GB and the huge soft mask 9.6 GB. A picture drawn costs up to about 1 GB while the worker
  // scales it down, and four of them on one page 0.9-1.6 GB even one at a time: 2.5 GB, where four
  // 8192 x 8192 pictures decoded side by side took 3.6 GB.
  const GB = 1024 ** 3;
  const cases = [
    ['huge', 'left out', 1 * GB],
    ['short', 'left out', 1 * GB],
    ['mask', 'left out', 1 * GB],
    ['jpeg', 'left out', 1 * GB],
    ['many', 'drawn', 2.5 * GB],
    ['cmyk16', 'drawn', 2.5 * GB],
    ['lab', 'drawn', 2.5 * GB],
  ];
  let pictures;
  before(async () => {
    pictures = await hostilePictureFiles();
  });

  const pageCanvas = `document.querySelector('.page[data-page="1"] canvas.page-raster')`;
  // Pixels of the picture's area (below the title line) that are not white, on a grid.
  const coloured = `const canvas = ${pageCanvas};
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    let count = 0;
    for (let y = 0.1; y < 0.9; y += 0.01) for (let x = 0.1; x < 0.9; x += 0.05) {
      const at = (Math.floor(y * height) * width + Math.floor(x * width)) * 4;
      if (pixels[at] < 250 || pixels[at + 1] < 250 || pixels[at + 2] < 250) count++;
    }
    return count;`;

  test('each opens with page 1 and its thumbnail shown, zooms and closes, and the web process stays far from the old faults', async (t) => {
    await app.reload();
    const [web] = webProcesses();
    assert.ok(web, 'the web process');
    const grown = {};
    for (const [name, picture] of cases) {
      const start = webProcessFromNow();
      writeFileSync(chosen, pictures[name].pdf);
      await pick();
      // A page of four large pictures is scaled down twice (page and thumbnail), each taking tens of
      // seconds on a busy two-core machine: more patience than for an ordinary state.
      await app.until(
        `return document.querySelector('.toolbar-file-name')?.textContent === 'chosen.pdf' && !!${pageCanvas} && !!document.querySelector('.thumb img')
           && document.querySelector('.page[data-page="1"]').textContent.includes(arguments[0])`,
        { what: `${name}: page 1, its text and its thumbnail`, args: [pictures[name].title], timeoutMs: 3 * patience },
      );
      const count = await app.execute(coloured);
      if (picture === 'drawn') assert.ok(count > 0, `${name}: the picture is drawn`);
      else assert.equal(count, 0, `${name}: the picture is left out`);
      // Zoomed in, the page is drawn again larger and can be scrolled to its end.
      const width = await app.execute(`return ${pageCanvas}.width`);
      await click('.zoom-control [aria-label^="Zoom in"]');
      await until(`return ${pageCanvas}?.width > arguments[0]`, `${name}: the page drawn larger`, [width]);
      await app.execute(`const view = document.querySelector('.page-viewport'); view.scrollTop = view.scrollHeight; return true`);
      await until(`const view = document.querySelector('.page-viewport'); return view.scrollTop > 0 && view.scrollTop + view.clientHeight >= view.scrollHeight - 1`, `${name}: scrolled to the end`);
      await click('.icon-btn', 'Close the document');
      await until(`return !!document.querySelector('.home-dropzone')`, `${name}: closed`);
      const now = webProcesses().find(({ pid }) => pid === web.pid);
      assert.ok(now, `${name}: the same web process`);
      grown[name] = now.peak - start.peak;
    }
    writeFileSync(chosen, await makePdf('after the pictures', 2));
    await pick();
    await until(`return document.querySelectorAll('.page canvas').length === 2`, 'an ordinary file afterwards');
    rmSync(chosen);

    // The same web process all along (none crashed and was replaced), and its peak memory bounded
    // while each file is open (the bounds above).
    const [after] = webProcesses();
    assert.equal(after?.pid, web.pid, 'the web process did not change');
    const inMB = Object.fromEntries(Object.entries(grown).map(([name, bytes]) => [name, Math.round(bytes / 1024 ** 2)]));
    t.diagnostic(`web process peak above its start while each file was open, MB: ${JSON.stringify(inMB)}`);
    for (const [name, , bound] of cases) {
      assert.ok(grown[name] < bound, `${name}: the web process peaked ${inMB[name]} MB above its start`);
    }
  });
  test('a signature photo of 20000 x 20000 pixels is refused before it is decoded', async (t) => {
    writeFileSync(chosen, await makePdf('to sign', 1));
    await app.reload();
    const web = webProcessFromNow();
    await pick();
    await until(`return document.querySelectorAll('.page canvas').length === 1`, 'the document');
    await app.click('.toolbar button', 'Sign');
    await app.click('[role=menuitem]', /Sign it myself/);
    await app.click('.signatures-panel .signature-tile-new');
    // The dialog settles on its first tab as it opens: the tab is chosen until its file input shows.
    await until(
      `[...document.querySelectorAll('.signature-dialog [role=tab]')].find((t) => t.textContent.includes('From a picture'))?.click();
       return !!document.querySelector('.signature-dialog input[type=file]')`,
      'the picture tab',
    );
    // The file reaches the input as the chooser would give it (flows.test.mjs).
    await app.execute(
      `const input = document.querySelector('.signature-dialog input[type=file]');
       const transfer = new DataTransfer();
       transfer.items.add(new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))], 'scan.png', { type: 'image/png' }));
       input.files = transfer.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      [paperPng(20000, 20000).toString('base64')],
    );
    const refused = `[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('No signature found in the picture'))`;
    await until(`return ${refused} || !!document.querySelector('.signature-upload-button img')`, 'the picture taken or refused');
    // Decoded, the picture alone would take 1.6 GB.
    const [after] = webProcesses();
    assert.equal(after?.pid, web.pid, 'the web process did not change');
    const grown = after.peak - web.peak;
    t.diagnostic(`web process peak ${Math.round(after.peak / 1024 ** 2)} MB, ${Math.round(grown / 1024 ** 2)} MB above its start`);
    assert.ok(grown < 512 * 1024 ** 2, `the web process peaked ${Math.round(grown / 1024 ** 2)} MB above its start`);
    assert.equal(await app.execute(`return ${refused}`), true, 'the refusal');
    rmSync(chosen);
  });
});

describe('private files', () => {
  test('every folder the app made under its data and cache folders is 0700, every file 0600', async () => {
    await app.command('log', { level: 4, message: 'open pdf: a warning so the log file exists' });
    const roots = [app.dataDir, join(app.home, 'cache', 'ai.nibora.desktop')].filter((root) => existsSync(root));
    const wrong = [];
    const walk = (path) => {
      const st = lstatSync(path);
      if (st.isSymbolicLink()) return;
      const mode = st.mode & 0o777;
      if (st.isDirectory()) {
        if (mode !== 0o700) wrong.push(`${path} ${mode.toString(8)}`);
        for (const entry of readdirSync(path)) walk(join(path, entry));
      } else if (mode !== 0o600) {
        wrong.push(`${path} ${mode.toString(8)}`);
      }
    };
    for (const root of roots) walk(root);
    assert.ok(existsSync(join(app.dataDir, 'logs', 'Nibora.log')));
    assert.deepEqual(wrong, []);
  });
});
