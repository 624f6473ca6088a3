// Find, the outline, links and printing in the real desktop app: the document's text read in the
// real web view, navigation from the outline and from links, and a print job run through GTK's
// print operation to a PDF file (automation mode), read back with poppler.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App } from './driver.mjs';
import { makeGuide } from './guide_pdf.mjs';

const files = mkdtempSync(join(tmpdir(), 'nibora-find-print-'));
const guide = join(files, 'guide.pdf');
const printed = join(files, 'printed.pdf');
let app;

const until = (script, what, args = []) => app.until(script, { what, args });
const key = (k, mods = {}, target = 'document.activeElement ?? document') =>
  app.execute(`const [k, mods] = arguments;
    (${target}).dispatchEvent(new KeyboardEvent('keydown', { key: k, code: k.length === 1 ? 'Key' + k.toUpperCase() : k, bubbles: true, cancelable: true, ...mods }));
    return true;`, [k, mods]);
const status = () => app.execute(`return document.querySelector('.find-status')?.textContent ?? null`);
const currentPage = () => app.execute(`return Number(document.querySelector('.page-number-input, .toolbar-view input')?.value ?? 0)`);
// Records the commands the interface sends to the host.
const watchCommands = () =>
  app.execute(`
    window.__commands = [];
    if (!window.__commandsWatched) {
      const plain = window.fetch.bind(window);
      window.fetch = (input, init) => {
        const url = String(input);
        if (url.startsWith('ipc://localhost/') && typeof init?.body === 'string') window.__commands.push([url.slice(16), JSON.parse(init.body)]);
        return plain(input, init);
      };
      window.__commandsWatched = true;
    }
    return true;`);
const sent = (name) => app.execute(`return window.__commands.filter(([n]) => n === arguments[0]).map(([, a]) => a)`, [name]);

before(async () => {
  writeFileSync(guide, await makeGuide());
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: guide, NIBORA_TEST_PRINT_PATH: printed } });
  await app.execute(`localStorage.clear(); localStorage.setItem('nibora.lang', 'en'); window.__old = true; location.reload(); return true;`);
  await until(`return !window.__old && document.readyState === 'complete' && !!document.querySelector('.home-dropzone')`, 'the home screen');
  await app.execute(`document.querySelector('.home-dropzone').click(); return true;`);
  await until(`return document.querySelectorAll('.page canvas').length > 0`, 'the pages');
  await watchCommands();
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('find, outline, links and print in the desktop app', () => {
  test('find counts matches over every page, wraps, and gives the focus back on Escape', async () => {
    await app.execute(`document.querySelector('.page-number-input, .toolbar-view input')?.focus(); return true;`);
    await key('f', { ctrlKey: true });
    await until(`return document.activeElement?.classList.contains('find-input')`, 'the focused find field');
    await app.execute(`const input = document.activeElement;
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(input, 'alpha'); input.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    await until(`return document.querySelector('.find-status')?.textContent === '1 of 4'`, '1 of 4');
    await until(`return document.querySelectorAll('.find-hit').length >= 1 && !!document.querySelector('.find-current')`, 'marked matches');
    for (const expected of ['2 of 4', '3 of 4', '4 of 4', '1 of 4']) {
      await key('Enter');
      await until(`return document.querySelector('.find-status')?.textContent === arguments[0]`, expected, [expected]);
    }
    await key('Enter', { shiftKey: true });
    await until(`return document.querySelector('.find-status')?.textContent === '4 of 4'`, 'back to 4 of 4');
    await until(`return Number(document.querySelector('.toolbar-view input')?.value) === 3`, 'page 3 in view');
    await key('Escape');
    await until(`return !document.querySelector('.find-bar')`, 'the bar to close');
    assert.equal(await app.execute(`return document.activeElement?.matches('.toolbar-view input') ?? false`), true);
    assert.equal(await app.execute(`return document.querySelectorAll('.find-hit').length`), 0);
    // The page box shows the current page only while it is not being edited.
    await app.execute(`document.activeElement.blur(); return true;`);
  });

  test('the outline lists nested entries and goes to their pages', async () => {
    await until(`return [...document.querySelectorAll('.side-tab')].length === 2`, 'the side tabs');
    await app.execute(`[...document.querySelectorAll('.side-tab')].find((t) => t.textContent === 'Outline').click(); return true;`);
    await until(`return document.querySelectorAll('.outline-title').length === 3`, 'three entries (Details is open)');
    // The wider column narrows the pages: wait until they are fitted again (fit width over the widest page, 792).
    await until(`const view = document.querySelector('.page-viewport');
      const width = document.querySelector('.page[data-page="1"]').getBoundingClientRect().width;
      return Math.abs(width - 595 * Math.min((view.clientWidth - 56) / 792, 2.5)) < 1`, 'the pages fitted to the narrower view');
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.outline-title')].map((t) => t.textContent)`), ['Introduction', 'Details', 'Last words']);
    await app.execute(`[...document.querySelectorAll('.outline-title')].find((t) => t.textContent === 'Details').click(); return true;`);
    await until(`return Number(document.querySelector('.toolbar-view input')?.value) === 2`, 'page 2');
    await app.execute(`[...document.querySelectorAll('.outline-title')].find((t) => t.textContent === 'Last words').click(); return true;`);
    // Its destination, 120 points down page 3, comes to the top of the view (10 units below its edge).
    await until(`const page = document.querySelector('.page[data-page="3"]').getBoundingClientRect();
      const view = document.querySelector('.page-viewport').getBoundingClientRect();
      return Math.abs(page.top + 120 * (page.width / 300) - (view.top + 10)) < 2`, 'the destination on page 3');
    await app.execute(`document.querySelector('.outline-toggle').click(); return true;`);
    await until(`return document.querySelectorAll('.outline-title').length === 2`, 'Details closed');
  });

  test('an external link goes to the host, a script link does nothing, an internal link moves', async () => {
    await app.execute(`document.querySelector('.page[data-page="1"]').scrollIntoView(); return true;`);
    await until(`return document.querySelectorAll('.page[data-page="1"] .page-link').length === 2`, 'the two followable links of page 1');
    const link = await app.execute(`const a = document.querySelector('.page[data-page="1"] .page-link[data-external]'); return a.dataset.tooltip;`);
    assert.equal(link, 'https://example.com/docs');
    await app.execute(`window.__commands.length = 0; document.querySelector('.page[data-page="1"] .page-link[data-external]').click(); return true;`);
    await until(`return window.__commands.some(([n]) => n === 'open_url')`, 'open_url');
    assert.deepEqual(await sent('open_url'), [{ url: 'https://example.com/docs' }]);
    // The script link's area holds no link: a click there reaches the page, and nothing is sent.
    await app.execute(`window.__commands.length = 0;
      const page = document.querySelector('.page[data-page="1"]'); const r = page.getBoundingClientRect(); const s = r.width / 595;
      document.elementFromPoint(r.left + 100 * s, r.top + (842 - 665) * s)?.click(); return true;`);
    await app.execute(`document.querySelector('.page[data-page="1"] .page-link:not([data-external])').click(); return true;`);
    await until(`return Number(document.querySelector('.toolbar-view input')?.value) === 3`, 'page 3 from the link');
    assert.deepEqual(await sent('open_url'), []);
  });

  test('prints the pages with their own sizes and the placed item where it was', async () => {
    // Today's date placed near the top-left of page 1.
    await app.execute(`document.querySelector('.page[data-page="1"]').scrollIntoView(); return true;`);
    await app.execute(`[...document.querySelectorAll('.toolbar button')].find((b) => b.textContent.includes('Sign')).click(); return true;`);
    await until(`return !!document.querySelector('[role=menuitem]')`, 'the sign menu');
    await app.execute(`document.querySelector('[role=menuitem]').click(); return true;`);
    await until(`return !!document.querySelector('.signature-action')`, 'the signing panel');
    await app.execute(`[...document.querySelectorAll('.signature-action')].find((b) => b.textContent.includes("Today's date")).click(); return true;`);
    await app.execute(`
      const layer = document.querySelector('.page[data-page="1"] .placement-layer');
      const r = layer.getBoundingClientRect();
      layer.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: r.left + r.width * 0.5, clientY: r.top + r.height * 0.5 }));
      return true;`);
    await until(`return !!document.querySelector('.toolbar-unsaved')`, 'the unsaved mark');
    const box = await app.execute(`
      const page = document.querySelector('.page[data-page="1"]').getBoundingClientRect();
      const stamp = document.querySelector('.page[data-page="1"] .stamp').getBoundingClientRect();
      const s = page.width / 595;
      return { x: (stamp.left - page.left) / s, y: (stamp.top - page.top) / s, w: stamp.width / s, h: stamp.height / s };`);

    await key('Escape', {}, 'document');
    await key('p', { ctrlKey: true }, 'document');
    await until(`return !document.querySelector('.toolbar-busy')`, 'the print job to end');
    assert.ok(existsSync(printed) && statSync(printed).size > 0, 'the printed file');
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.toast')].map((t) => t.textContent)`), []);

    const info = execFileSync('pdfinfo', ['-f', '1', '-l', '4', printed], { encoding: 'utf8' });
    assert.match(info, /^Pages:\s+4$/m);
    const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Math.round(+m[1]), Math.round(+m[2])]);
    assert.deepEqual(sizes, [[595, 842], [792, 612], [300, 300], [595, 842]]);

    // Page 1 at 72 ppi: the date's ink lies inside its box and nowhere far from it, apart from the page's own text.
    const ppm = execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '72', '-gray', printed], { maxBuffer: 64 << 20 });
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
    const [width, height] = [Number(header[1]), Number(header[2])];
    const pixels = ppm.subarray(header[0].length);
    let inside = 0;
    let outside = 0;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        if (pixels[y * width + x] > 128) continue;
        const inBox = x >= box.x - 3 && x <= box.x + box.w + 3 && y >= box.y - 3 && y <= box.y + box.h + 3;
        if (inBox) inside++;
        else if (y > 842 - 600) outside++; // below the page's own lines of text
      }
    }
    assert.ok(inside > 20, `the date is printed inside its box (${inside} dark pixels)`);
    assert.equal(outside, 0, 'no ink elsewhere below the text');
  });
});
