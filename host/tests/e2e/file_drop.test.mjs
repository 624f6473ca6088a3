// Files dragged from the file manager onto the desktop app's window, with a real drag: a small GTK
// program offers the files as a file manager does, and xdotool drags them with the X pointer. The
// window shows the drop overlay, opens a dropped PDF, and answers other files with the drop rules.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { RealInput, xdotool } from './input.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument } = require('@cantoo/pdf-lib');

const dragSource = process.env.NIBORA_DRAG_SOURCE ?? new URL('../../../build/tests/nibora_drag_source', import.meta.url).pathname;

async function makePdf(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([300, 400]);
  return Buffer.from(await doc.save());
}

const files = mkdtempSync(join(tmpdir(), 'nibora-drop-'));
const path = (name) => join(files, name);
let app;
let input;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const page = (script, args = []) => app.execute(script, args);
const overlayShown = () => page(`return !!document.querySelector('.drop-overlay')`);
const fileName = () => page(`return document.querySelector('.toolbar-file-name')?.textContent ?? null`);
const toasts = () => page(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent)`);
const log = () => {
  try {
    return readFileSync(join(app.dataDir, 'logs', 'Nibora.log'), 'utf8');
  } catch {
    return '';
  }
};

// Drags the given files from the stand-in file manager to the middle of the window; `whileOver`
// runs while the pointer holds the files over the window, before they are let go.
async function dragFiles(paths, whileOver = async () => {}) {
  const source = spawn(dragSource, paths, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  source.stdout.on('data', (d) => (output += d));
  source.stderr.on('data', (d) => (output += d));
  try {
    const [, x, y, w, h] = (await until(() => /ready (\d+) (\d+) (\d+) (\d+)/.exec(output), 'the drag source')).map(Number);
    const [tx, ty] = input.screen(await input.pointOf('.app'));
    xdotool('mousemove', x + w / 2, y + h / 2);
    xdotool('mousedown', 1);
    // GTK starts a drag once the pointer has moved a few pixels with the button held.
    for (let i = 1; i <= 12; i++) {
      xdotool('mousemove', Math.round(x + w / 2 + ((tx - x - w / 2) * i) / 12), Math.round(y + h / 2 + ((ty - y - h / 2) * i) / 12));
      await sleep(30);
    }
    xdotool('mousemove', tx + 5, ty + 5);
    await whileOver();
    xdotool('mouseup', 1);
    await until(() => output.includes('drag-end'), 'the drag to end');
  } finally {
    source.kill('SIGTERM');
  }
}

async function goHome() {
  await page(`document.querySelector('.toolbar-home')?.click(); return true;`);
  await until(() => page(`return !!document.querySelector('.home-dropzone')`), 'the home screen');
  await until(async () => (await toasts()).length === 0, 'earlier toasts to go');
}

before(async () => {
  writeFileSync(path('contract.pdf'), await makePdf(2));
  writeFileSync(path('REPORT.PDF'), await makePdf(3));
  writeFileSync(path('scan-without-extension'), await makePdf(1));
  writeFileSync(path('notes.txt'), 'not a document');
  writeFileSync(path('more notes.txt'), 'not a document either');
  mkdirSync(path('folder'));
  app = await App.start();
  await app.reload();
  input = await RealInput.attach(app);
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('dropping files from the file manager', () => {
  test('a PDF: the overlay shows while it is over the window, and it opens without joining the recent list', async () => {
    let overlay = false;
    await dragFiles([path('contract.pdf')], async () => {
      overlay = await until(overlayShown, 'the drop overlay');
      assert.match(await page(`return document.querySelector('.drop-overlay').textContent`), /Drop to open the file/);
    });
    assert.ok(overlay);
    await until(async () => (await fileName()) === 'contract.pdf', 'the dropped PDF to open');
    await until(() => page(`return document.querySelectorAll('.page canvas').length > 0`), 'its pages');
    assert.equal(await overlayShown(), false);
    assert.equal(await page('return document.title'), 'contract.pdf — Nibora');
    assert.deepEqual(await page(`return JSON.parse(localStorage.getItem('nibora.recent') ?? '[]')`), []);
    assert.doesNotMatch(log(), /refused navigation/);
  });

  for (const [what, dropped, opened] of [
    ['a text file and a PDF together: the PDF', ['notes.txt', 'REPORT.PDF'], 'REPORT.PDF'],
    ['a PDF without an extension, known by its content', ['scan-without-extension'], 'scan-without-extension'],
  ]) {
    test(`${what} opens`, async () => {
      await goHome();
      await dragFiles(dropped.map(path));
      await until(async () => (await fileName()) === opened, `${opened} to open`);
    });
  }

  for (const [what, dropped] of [
    ['a text file', ['notes.txt']],
    ['two text files', ['notes.txt', 'more notes.txt']],
    ['a folder', ['folder']],
  ]) {
    test(`${what}: "Only PDF files can be opened", once, and the home screen stays`, async () => {
      await goHome();
      await dragFiles(dropped.map(path));
      await until(async () => (await toasts()).some((t) => t.includes('Only PDF files can be opened')), 'the toast');
      await sleep(300); // a second toast would come at once
      assert.equal((await toasts()).length, 1);
      assert.equal(await overlayShown(), false);
      assert.ok(await page(`return !!document.querySelector('.home-dropzone')`));
    });
  }

  test('the interface reads only files of the last drop', async () => {
    const answer = await app.command('read_dropped_file', { drop: 1, index: 0 });
    assert.equal(answer.status, 500);
    assert.match(answer.text, /no longer offered/);
  });
});
