// The page view under a real mouse and keyboard in the desktop app: the keys scroll the pages right
// after opening and after a thumbnail click, a click in the page-number box selects its number, and
// resizing a signature by its corner selects no page text.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App } from './driver.mjs';
import { RealInput } from './input.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib');

// Pages full of text lines, so that a drag over a page would select some.
async function makePdf(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let p = 1; p <= pages; p++) {
    const page = doc.addPage([595, 842]);
    for (let line = 0; line < 36; line++) {
      page.drawText(`Page ${p}, line ${line + 1}: the parties agree to every term of this agreement.`, {
        x: 48, y: 800 - line * 21, size: 12, font,
      });
    }
  }
  return Buffer.from(await doc.save());
}

const files = mkdtempSync(join(tmpdir(), 'nibora-input-'));
const documentPath = join(files, 'terms.pdf');
let app;
let input;

const until = (script, what, args = []) => app.until(script, { what, args });
const scrollTop = () => app.execute(`return document.querySelector('.page-viewport').scrollTop`);
const currentPage = () => app.execute(`return document.querySelector('.thumb.current')?.dataset.thumb ?? null`);
const domClick = (selector, text = null) => app.clickNow(selector, text);

async function openDocument() {
  await app.execute(`document.querySelector('.toolbar-home')?.click(); return true;`);
  await until(`return !!document.querySelector('.home-dropzone')`, 'the home screen');
  await domClick('.home-dropzone');
  await until(`return document.querySelectorAll('.page canvas').length > 0 && document.querySelectorAll('.thumb').length === 4`, 'the pages');
}

before(async () => {
  writeFileSync(documentPath, await makePdf(4));
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: documentPath, NIBORA_TEST_SAVE_PATH: '' } });
  await app.reload();
  input = await RealInput.attach(app);
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('the keyboard scrolls the pages', () => {
  test('right after a document opens', async () => {
    await openDocument();
    assert.equal(await scrollTop(), 0);
    input.key('Next');
    await until(`return document.querySelector('.page-viewport').scrollTop > 200`, 'Page Down to scroll');
    const afterPageDown = await scrollTop();
    input.key('space');
    await until(`return document.querySelector('.page-viewport').scrollTop > arguments[0]`, 'Space to scroll', [afterPageDown]);
  });

  test('after a click on a thumbnail', async () => {
    await input.click('.thumb[data-thumb="3"]');
    await until(`return document.querySelector('.thumb.current')?.dataset.thumb === '3'`, 'page 3');
    const atPage3 = await scrollTop();
    input.key('Down');
    await until(`return document.querySelector('.page-viewport').scrollTop > arguments[0]`, 'the arrow to scroll', [atPage3]);
  });
});

describe('the page-number box', () => {
  test('a click selects the whole number, so that typing replaces it and Enter goes there', async () => {
    await input.click('.thumb[data-thumb="1"]');
    await until(`return document.querySelector('.thumb.current')?.dataset.thumb === '1'`, 'page 1');
    await input.click('.page-number-input');
    await until(`return document.activeElement?.classList.contains('page-number-input')`, 'the box to take the focus');
    input.type('4');
    await until(`return document.querySelector('.page-number-input').value === '4'`, 'the typed number').catch(
      async (error) => {
        throw new Error(`${error.message}: the box reads ${await app.execute(`return document.querySelector('.page-number-input').value`)}`);
      },
    );
    input.key('Return');
    await until(`return document.querySelector('.thumb.current')?.dataset.thumb === '4'`, 'page 4');
    assert.equal(await currentPage(), '4');
  });
});

describe('a placed signature', () => {
  test('grows by its corner without selecting the page text under the drag', async () => {
    await input.click('.thumb[data-thumb="1"]');
    await until(`return document.querySelector('.thumb.current')?.dataset.thumb === '1'`, 'page 1');
    // A typed signature, through the signing panel.
    await domClick('.toolbar button', 'Sign');
    await until(`return !!document.querySelector('[role=menuitem]')`, 'the sign menu');
    await domClick('[role=menuitem]', 'Sign it myself');
    await until(`return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('New signature'))`, 'the signing panel');
    await domClick('button', 'New signature');
    await until(`return !!document.querySelector('[role=dialog] [role=tab]')`, 'the signature dialog');
    // The dialog settles on its Draw tab as it opens: the Type tab is chosen until its field shows.
    await until(`const field = document.querySelector('[role=dialog] input[placeholder="Your name"]');
      if (!field) [...document.querySelectorAll('[role=dialog] [role=tab]')].find((t) => t.textContent.includes('Type'))?.click();
      return !!field;`, 'the name field');
    await app.execute(`
      const field = document.querySelector('[role=dialog] input[placeholder="Your name"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'Dana Levi');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    await until(`return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'Save and use' && !b.disabled)`, 'Save and use');
    await domClick('[role=dialog] button', 'Save and use');
    await until(`return !document.querySelector('[role=dialog]')`, 'the dialog to close');

    const page = await app.execute(`const r = document.querySelector('.page').getBoundingClientRect(); return [r.left, r.top, r.width];`);
    input.clickAt({ x: page[0] + page[2] * 0.2, y: page[1] + 120 });
    await until(`return !!document.querySelector('.stamp-image.is-selected .stamp-corner-se')`, 'the placed, selected signature');
    await app.execute(`getSelection().removeAllRanges(); return true;`);
    const width = () => app.execute(`return document.querySelector('.stamp-image').getBoundingClientRect().width`);
    const before = await width();

    const corner = await input.pointOf('.stamp-corner-se');
    input.drag(corner, { x: corner.x + 160, y: corner.y + 260 }, 16);
    await until(`return document.querySelector('.stamp-image').getBoundingClientRect().width > arguments[0] + 100`, 'the signature to grow', [before]);
    assert.equal(await app.execute(`return getSelection().toString()`), '', 'no page text is selected');
  });
});
