// Signing a cloud document in the real app (WebKitGTK, the host's HTTP service, the token in a real
// GNOME Keyring): open it from the organisation's list, place organisation signatures A, B, A, sign
// in Nibora, and check with poppler that the server's new version has them where they were placed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { signInAsDana, startCloud, storedFile } from './cloud_server.mjs';
import { App } from './driver.mjs';

let cloud;
let app;

/** Arms an organisation tile and presses the first page at (x, y) in page units. */
async function place(tile, x, y) {
  const count = await app.execute(`return document.querySelectorAll('.stamp').length;`);
  await app.click('.signatures-panel .signature-tile', new RegExp(tile));
  await app.visible('.signatures-prompt.armed');
  await app.execute(
    `const [x, y] = arguments;
     const layer = document.querySelector('.placement-layer[data-placement-page="1"]');
     const rect = layer.getBoundingClientRect();
     const scale = rect.width / 595.28;
     layer.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, clientX: rect.left + x * scale, clientY: rect.top + y * scale }));
     return true;`,
    [x, y],
  );
  await app.until(`return document.querySelectorAll('.stamp').length === arguments[0];`, { args: [count + 1], what: 'the placed stamp' });
}

/** How many pixels inside a box (page units = pixels at 72 dpi) match `isInk`. */
function inkIn(ppm, box, isInk) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
  const width = Number(header[1]);
  const start = header[0].length;
  let count = 0;
  for (let y = Math.ceil(box.y); y < box.y + box.height; y++) {
    for (let x = Math.ceil(box.x); x < box.x + box.width; x++) {
      const at = start + (y * width + x) * 3;
      if (isInk([ppm[at], ppm[at + 1], ppm[at + 2]])) count++;
    }
  }
  return count;
}
const blue = ([r, g, b]) => b > 80 && b > r + 40 && b > g + 30;
const red = ([r, g, b]) => r > 150 && g < 90 && b < 90;

before(async () => {
  cloud = await startCloud();
  app = await App.start();
  await app.reload();
});

after(async () => {
  await app?.stop();
  await cloud?.close();
});

test('sign a cloud document with organisation signatures A, B, A; the new version has them where they were placed', async () => {
  await signInAsDana(app, cloud, /Nibora Demo/);

  await app.click('.docs-row', /Service agreement/);
  await app.visible('.toolbar-file-name', 'Service agreement.pdf');
  await app.visible('.page canvas');
  await app.click('.toolbar button', 'Sign');
  await app.click('[role=menuitem]', /Sign it myself/);
  await app.visible('.signatures-panel .signature-tile', /Company stamp/);
  await place('Dana Levi', 60, 300);
  await place('Company stamp', 360, 280);
  await place('Dana Levi', 60, 470);

  // Where the three items are, in page units, as the layer shows them.
  const boxes = await app.execute(
    `const layer = document.querySelector('.placement-layer[data-placement-page="1"]').getBoundingClientRect();
     const scale = layer.width / 595.28;
     return [...document.querySelectorAll('.stamp')].map((el) => {
       const r = el.getBoundingClientRect();
       return { x: (r.left - layer.left) / scale, y: (r.top - layer.top) / scale, width: r.width / scale, height: r.height / scale };
     });`,
  );
  assert.equal(boxes.length, 3);

  await app.click('.signatures-panel button', /Sign in Nibora/);
  await app.visible('.toast', /Signed in Nibora/);
  await app.until(`return document.querySelectorAll('.stamp').length === 0 && !document.querySelector('.toolbar-unsaved');`);

  const signs = cloud.lines.filter((line) => / POST \/api\/v1\/documents\/doc_\w+\/pdf\/sign 200 /.test(line));
  assert.equal(signs.length, 2);
  const id = /documents\/(doc_\w+)\//.exec(signs[0])[1];
  const downloads = cloud.lines.filter((line) => line.includes(`GET /api/v1/documents/${id}/file 200`));
  assert.equal(downloads.length, 2, 'opened once, then the signed version downloaded');

  // The server's version, rendered by poppler at one pixel per page unit.
  const stored = await storedFile(app, cloud, id);
  const dir = mkdtempSync(join(tmpdir(), 'nibora-docs-render-'));
  try {
    writeFileSync(join(dir, 'doc.pdf'), stored);
    execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', join(dir, 'doc.pdf'), join(dir, 'page')]);
    const ppm = readFileSync(join(dir, 'page-1.ppm'));
    assert.ok(inkIn(ppm, boxes[0], blue) > 150, 'the first Dana Levi');
    assert.ok(inkIn(ppm, boxes[1], red) > 500, 'the company stamp');
    assert.ok(inkIn(ppm, boxes[2], blue) > 150, 'the second Dana Levi');
    assert.equal(inkIn(ppm, { x: 300, y: 600, width: 200, height: 150 }, (c) => blue(c) || red(c)), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
