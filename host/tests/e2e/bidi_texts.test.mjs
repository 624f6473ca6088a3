// Texts that mix directions in the desktop app, in Hebrew: the window title, a toast naming a saved
// file and the shortcut hints of tooltips each keep their own reading order.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { utf8Tool, xdotool } from './input.mjs';

const [FSI, LRI, PDI, RLM] = ['\u2068', '\u2066', '\u2069', '\u200f'];
const files = mkdtempSync(join(tmpdir(), 'nibora-bidi-'));
const savedPicture = join(files, 'מסמך לדוגמה - עמוד 1.png');
let app;

const page = (script, args = []) => app.execute(script, args);

// The title the window manager is given for the app's window.
function nativeTitle() {
  const id = xdotool('search', '--onlyvisible', '--classname', 'ai.nibora.desktop').split('\n')[0];
  const line = utf8Tool('xprop', ['-id', id, '_NET_WM_NAME']);
  return JSON.parse(line.slice(line.indexOf('=') + 1).trim());
}

before(async () => {
  app = await App.start({ env: { NIBORA_TEST_SAVE_PATH: savedPicture } });
  await app.openSample('he');
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('mixed-direction texts in Hebrew', () => {
  test('the title bar reads right to left with the file name whole, extension included', async () => {
    assert.equal(await page('return document.title'), 'מסמך לדוגמה.pdf — Nibora');
    await until(() => nativeTitle() !== 'Nibora', 'the title bar to follow the document');
    assert.equal(nativeTitle(), `${RLM}${FSI}מסמך לדוגמה.pdf${PDI} — Nibora`);
  });

  test('a toast naming a saved picture shows "1.png" in its own order, after the Hebrew words', async () => {
    await page(`document.querySelector('button[aria-label="שמירה וייצוא"]').click(); return true;`);
    await until(() => page(`return !!document.querySelector('[role=menuitem]')`), 'the save menu');
    await page(`[...document.querySelectorAll('[role=menuitem]')].find((m) => m.textContent.startsWith('PNG')).click(); return true;`);
    await until(() => page(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('הקובץ נשמר'))`), 'the saved toast');
    assert.equal(readFileSync(savedPicture).subarray(1, 4).toString(), 'PNG');
    // Where WebKit draws each piece of the body: in a right-to-left toast, "1.png" stands to the
    // left of "עמוד" and reads left to right ("1" before "png").
    const boxes = await page(`
      const body = document.querySelector('.toast-body');
      const text = body.textContent;
      const box = (piece) => {
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
        for (let node; (node = walker.nextNode()); ) {
          const at = node.data.indexOf(piece);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + piece.length);
          const r = range.getBoundingClientRect();
          return { left: r.left, right: r.right };
        }
        return null;
      };
      return { text, one: box('1'), png: box('png'), word: box('עמוד') };`);
    assert.equal(boxes.text, 'מסמך לדוגמה - עמוד 1.png');
    assert.ok(boxes.one.right <= boxes.png.left + 1, `"1" is drawn left of "png": ${JSON.stringify(boxes)}`);
    assert.ok(boxes.png.right <= boxes.word.left + 1, `"1.png" is drawn left of "עמוד": ${JSON.stringify(boxes)}`);
  });

  test('tooltips keep the shortcut hint left to right', async () => {
    const titles = await page(`return ['הקטנה', 'הגדלה', 'פתיחת קובץ'].map((label) =>
      [...document.querySelectorAll('button[data-tooltip]')].find((b) => b.dataset.tooltip.startsWith(label))?.dataset.tooltip ?? null)`);
    assert.deepEqual(titles, [`הקטנה (${LRI}Ctrl+\u2212${PDI})`, `הגדלה (${LRI}Ctrl++${PDI})`, `פתיחת קובץ (${LRI}Ctrl+O${PDI})`]);
  });
});
