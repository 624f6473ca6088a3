// The interface's open and save flows in the real desktop app: the host's dialogs (answered through
// the automation environment), the recent-files list, saving a signed copy beside the document.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App } from './driver.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib');

async function makePdf(label, pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) doc.addPage([595, 842]).drawText(`${label} ${i}`, { x: 72, y: 760, size: 24, font });
  return Buffer.from(await doc.save());
}

const files = mkdtempSync(join(tmpdir(), 'nibora-shell-files-'));
const contract = join(files, 'contract.pdf');
const savedPath = join(files, 'contract - signed.pdf');
let original;
let app;

// Page helpers: everything goes through the interface's own controls.
const until = (script, what, args = []) => app.until(script, { what, args });
const click = (selector, text = null) => app.clickNow(selector, text);
const fileName = () => app.execute(`return document.querySelector('.toolbar-file-name')?.textContent ?? null`);
// The list is written a moment after the document shows: wait for it.
const recentBecomes = (paths) =>
  until(`return JSON.stringify(JSON.parse(localStorage.getItem('nibora.recent') ?? '[]').map((e) => e.path)) === ${JSON.stringify(JSON.stringify(paths))}`,
    `the recent list ${JSON.stringify(paths)}`);
const toasts = () => app.execute(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent)`);

async function openContractFromHome() {
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
  await click('.home-dropzone');
  await until(`return document.querySelector('.page canvas') !== null`, 'the pages');
}

async function placeTodaysDate() {
  await click('.toolbar button', await app.execute(`return document.documentElement.lang === 'he' ? 'חתימה' : 'Sign'`));
  await until(`return !!document.querySelector('[role=menuitem]')`, 'the sign menu');
  await click('[role=menuitem]');
  await until(`return !!document.querySelector('.signature-action')`, 'the signing panel');
  await click('.signature-action', await app.execute(`return document.documentElement.lang === 'he' ? 'תאריך היום' : "Today's date"`));
  await app.execute(`
    const layer = document.querySelector('.placement-layer');
    const r = layer.getBoundingClientRect();
    layer.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: r.left + r.width * 0.3, clientY: r.top + 120 }));
    return true;`);
  await until(`return !!document.querySelector('.toolbar-unsaved')`, 'the unsaved mark');
}

// Records the arguments the interface gives the save dialog.
const watchSaveDialog = () =>
  app.execute(`
    window.__saveDialogs = [];
    if (!window.__fetchWatched) {
      const plain = window.fetch.bind(window);
      window.fetch = (input, init) => {
        if (String(input) === 'ipc://localhost/dialog_save') window.__saveDialogs.push(JSON.parse(init.body));
        return plain(input, init);
      };
      window.__fetchWatched = true;
    }
    return true;`);

before(async () => {
  original = await makePdf('Contract page', 2);
  writeFileSync(contract, original);
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: contract, NIBORA_TEST_SAVE_PATH: savedPath } });
  await app.reload();
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }); // helpers may still be writing caches
});

describe('the desktop shell', () => {
  test('shows the version the host reports and no web hint', async () => {
    await until(`return document.querySelector('.home-version [dir=ltr]')?.textContent === 'Nibora 0.1.15'`, 'the version line');
    // Beside it the update check: its link, or its spinner while a check runs.
    await until(`return !!document.querySelector('.home-version .home-version-check, .home-version .home-version-checking')`,
      'the update check on the version line');
    assert.equal(await app.execute(`return !!document.querySelector('.home-web-hint')`), false);
  });

  test('opens through the dialog and remembers the file', async () => {
    await openContractFromHome();
    assert.equal(await fileName(), 'contract.pdf');
    assert.equal(await app.execute('return document.title'), 'contract.pdf — Nibora');
    await recentBecomes([contract]);
  });

  for (const [lang, suggested, toastTitle] of [
    ['en', 'contract - signed.pdf', 'Signed copy saved'],
    ['he', 'contract - חתום.pdf', 'העותק החתום נשמר'],
  ]) {
    test(`saves a signed copy in the document's folder as "${suggested}" and reopens it`, async () => {
      if (lang === 'he') {
        await click('.lang-switch');
        await until(`return document.documentElement.lang === 'he'`, 'Hebrew');
        await app.execute(`document.querySelector('.toolbar-home').click(); return true;`);
        await openContractFromHome();
      }
      rmSync(savedPath, { force: true });
      // A toast of an earlier save would answer for this one (toasts follow the language).
      await until(`return document.querySelectorAll('.toast').length === 0`, 'earlier toasts to go');
      await placeTodaysDate();
      await watchSaveDialog();
      await app.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true })); return true;`);
      // The toast is read while it shows: it leaves on its own after a few seconds.
      const showInFolder = lang === 'en' ? 'Show in folder' : 'הצגה בתיקייה';
      const wanted = [toastTitle, showInFolder, 'contract - signed.pdf'];
      await until(`return [...document.querySelectorAll('.toast')].some((t) => ${JSON.stringify(wanted)}.every((part) => t.textContent.includes(part)))`, 'the saved toast with its name and "Show in folder"');

      const dialogs = await app.execute('return window.__saveDialogs');
      assert.equal(dialogs.length, 1);
      assert.equal(dialogs[0].default_path, join(files, suggested));
      assert.deepEqual(dialogs[0].filters, [{ name: 'PDF', extensions: ['pdf'] }]);

      const written = readFileSync(savedPath);
      assert.equal(written.subarray(0, 5).toString(), '%PDF-');
      assert.ok(!written.equals(original), 'the stamp is drawn into the copy');
      assert.equal((await PDFDocument.load(written, { updateMetadata: false })).getProducer(), 'Nibora');

      await until(`return document.querySelector('.toolbar-file-name')?.textContent === 'contract - signed.pdf'`, 'the saved copy as the document');
      assert.equal(await app.execute(`return !!document.querySelector('.toolbar-unsaved')`), false);
      await until(`return JSON.parse(localStorage.getItem('nibora.recent') ?? '[]')[0]?.path === ${JSON.stringify(savedPath)}`, 'the copy first in the recent list');
    });
  }

  test('the Recent list opens files, moves them to the front, and drops a file that is gone', async () => {
    await click('.lang-switch');
    await until(`return document.documentElement.lang === 'en'`, 'English');
    await app.execute(`document.querySelector('.toolbar-home').click(); return true;`);
    await until(`return document.querySelectorAll('.recent-row').length === 2`, 'two recent rows');
    const rows = () => app.execute(`return [...document.querySelectorAll('.recent-open')].map((r) => r.getAttribute('data-tooltip'))`);
    assert.deepEqual(await rows(), [savedPath, contract]);

    await click('.recent-open', 'contract.pdf');
    await until(`return document.querySelector('.toolbar-file-name')?.textContent === 'contract.pdf'
      && document.querySelector('.page canvas') !== null`, 'contract.pdf from the list');
    await recentBecomes([contract, savedPath]);

    await app.execute(`document.querySelector('.toolbar-home').click(); return true;`);
    rmSync(savedPath);
    assert.ok(!existsSync(savedPath));
    await until(`return document.querySelectorAll('.recent-row').length === 2`, 'the list again');
    await app.execute(`[...document.querySelectorAll('.recent-open')].find((r) => r.dataset.tooltip === arguments[0]).click(); return true;`, [savedPath]);
    await until(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes("The file wasn't found or can't be read"))`, 'the not-found toast');
    assert.ok((await toasts()).some((t) => t.includes(savedPath)));
    await recentBecomes([contract]);
    await until(`return document.querySelectorAll('.recent-row').length === 1`, 'the row to go');
    assert.deepEqual(await rows(), [contract]);
    assert.ok(await app.execute(`return !!document.querySelector('.home-dropzone')`), 'still on the home screen');
  });
});
