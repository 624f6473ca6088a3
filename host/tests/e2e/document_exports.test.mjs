// Exports of the Hebrew sample document in the desktop app: its text as a UTF-8 file (PDF.js reads
// text content through streams this engine cannot iterate by itself), and all its pages as a ZIP
// whose Hebrew entry names Debian's unzip reads as they were written.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { utf8Tool } from './input.mjs';

const files = mkdtempSync(join(tmpdir(), 'nibora-exports-'));
let app;

const page = (script, args = []) => app.execute(script, args);
const toasts = () => page(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent)`);

// The save dialog answers with the path the test names next; the real host writes the file.
async function exportTo(path, item) {
  await page(
    `window.__nextSavePath = arguments[0];
     if (!window.__saveAnswered) {
       const plain = window.fetch.bind(window);
       window.fetch = (input, init) => String(input) === 'ipc://localhost/dialog_save'
         ? Promise.resolve(new Response(JSON.stringify(window.__nextSavePath), { status: 200, headers: { 'content-type': 'application/json' } }))
         : plain(input, init);
       window.__saveAnswered = true;
     }
     document.querySelectorAll('.toast-dismiss').forEach((b) => b.click());
     document.querySelector('button[aria-label="שמירה וייצוא"]').click();
     return true;`,
    [path],
  );
  await until(() => page(`return !!document.querySelector('[role=menuitem]')`), 'the save menu');
  await page(`[...document.querySelectorAll('[role=menuitem]')].find((m) => m.textContent.includes(arguments[0])).click(); return true;`, [item]);
  await until(async () => (await toasts()).some((t) => t.includes('הקובץ נשמר') || t.includes('הייצוא נכשל')), 'the export to end');
  assert.ok((await toasts()).some((t) => t.includes('הקובץ נשמר')), `saved, not ${JSON.stringify(await toasts())}`);
}

before(async () => {
  app = await App.start();
  await app.openSample('he');
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('exports of the document', () => {
  test("the document's text: a UTF-8 file with a byte-order mark, its pages in reading order", async () => {
    const path = join(files, 'מסמך לדוגמה.txt');
    await exportTo(path, 'הטקסט של המסמך');
    const bytes = readFileSync(path);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(bytes.at(-1), 0x0a);
    const text = bytes.toString('utf8').slice(1);
    assert.match(text, /מסמך לדוגמה/);
    assert.match(text, /Nibora/);
    assert.match(text, /\n\n/, 'pages are separated by an empty line');
    assert.doesNotMatch(readFileSync(join(app.dataDir, 'logs', 'Nibora.log'), { encoding: 'utf8', flag: 'a+' }), /export:/);
  });

  test('all pages as a ZIP: unzip lists and extracts the Hebrew names as written', async () => {
    const path = join(files, 'מסמך לדוגמה - תמונות.zip');
    await exportTo(path, 'כל העמודים');
    const expected = ['מסמך לדוגמה - עמוד 1.png', 'מסמך לדוגמה - עמוד 2.png'];
    const listed = utf8Tool('zipinfo', ['-1', path]);
    assert.deepEqual(listed.trim().split('\n'), expected);
    const out = join(files, 'unzipped');
    utf8Tool('unzip', ['-q', path, '-d', out]);
    assert.deepEqual(readdirSync(out).sort(), expected);
    assert.equal(readFileSync(join(out, expected[0])).subarray(1, 4).toString(), 'PNG');
    assert.match(utf8Tool('zipinfo', [path]), /-rw-r--r--.* unx /);
  });
});
