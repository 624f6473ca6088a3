// The AI assistant in the real app (WebKitGTK, the host's HTTP service, the token in a real GNOME
// Keyring) against the reference server: ask to fill a form's blanks, apply the proposals, check with
// poppler that the server's new version has each text inside its proposal's box, then undo and check
// that the document is the original again, byte for byte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { signInAsDana, startCloud, storedFile } from './cloud_server.mjs';
import { App } from './driver.mjs';

let cloud;
let app;

/** The words poppler reads on page 1, with their boxes in points from the top-left corner. */
function wordsOf(pdf) {
  const dir = mkdtempSync(join(tmpdir(), 'nibora-assistant-words-'));
  try {
    writeFileSync(join(dir, 'doc.pdf'), pdf);
    const html = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', join(dir, 'doc.pdf'), '-'], { encoding: 'utf8' });
    return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
      x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: m[5],
    }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Whether poppler finds the text's words, in order, inside the box (a point of tolerance around it). */
function textInBox(words, text, box) {
  const wanted = text.trim().split(/\s+/);
  const inside = words.filter((w) => w.x0 >= box.x - 1 && w.x1 <= box.x + box.width + 1 && w.y0 >= box.y - 1 && w.y1 <= box.y + box.height + 1);
  return inside.map((w) => w.text).join(' ').includes(wanted.join(' '));
}

before(async () => {
  cloud = await startCloud();
  app = await App.start();
  await app.reload();
});

after(async () => {
  await app?.stop();
  await cloud?.close();
});

test('ask to fill the blanks, fill them as a new version poppler reads in the boxes, undo to the original bytes', async () => {
  await signInAsDana(app, cloud, /אדר הנדסה/);

  await app.click('.docs-row', /Supplier registration form/);
  await app.visible('.page canvas');
  await app.click('.toolbar button', /AI/);
  await app.visible('.assistant-panel .assistant-intro');
  await app.click('.assistant-prompt', /Fill in the blanks/);
  await app.visible('.assistant-proposed');

  const asked = cloud.lines.find((line) => / POST \/api\/v1\/documents\/doc_\w+\/pdf\/ask 200 /.test(line));
  assert.ok(asked, 'the question reached the server');
  const id = /documents\/(doc_\w+)\//.exec(asked)[1];
  const original = await storedFile(app, cloud, id);

  // The proposals as the page previews them, in page units.
  const previews = await app.execute(
    `const page = document.querySelector('.page[data-page="1"]').getBoundingClientRect();
     const scale = page.width / 595.28;
     return [...document.querySelectorAll('.page[data-page="1"] .fill-preview')].map((el) => {
       const r = el.getBoundingClientRect();
       return { x: (r.left - page.left) / scale, y: (r.top - page.top) / scale, width: r.width / scale, height: r.height / scale, text: el.textContent };
     });`,
  );
  const filled = previews.filter((p) => p.text.trim() !== '');
  assert.ok(filled.length >= 3, JSON.stringify(previews));
  const wordsBefore = wordsOf(original);
  for (const preview of filled) assert.ok(!textInBox(wordsBefore, preview.text, preview), `${preview.text} is not in the original`);

  await app.click('.assistant-proposed button', /Fill in \(/);
  await app.visible('.toast', /Filled in — version/);
  await app.visible('.assistant-applied');
  await app.gone('.fill-preview');
  const fills = cloud.lines.filter((line) => line.includes(`POST /api/v1/documents/${id}/pdf/fill 200`));
  assert.equal(fills.length, 1);

  // The version the server made, read by poppler: every text inside its proposal's box.
  const words = wordsOf(await storedFile(app, cloud, id));
  for (const preview of filled) assert.ok(textInBox(words, preview.text, preview), `${preview.text} in ${JSON.stringify(preview)}: ${JSON.stringify(words.slice(-30))}`);
  // The app shows that version: its text layer holds the filled values.
  await app.until(`return document.querySelector('.page[data-page="1"] .textLayer').textContent.includes(arguments[0]);`, {
    args: [filled[0].text.trim().split(/\s+/)[0]],
    what: 'the new version in the page view',
  });

  await app.click('.assistant-applied button', /Undo/);
  await app.visible('.toast', /The fills were undone/);
  await app.visible('.assistant-applied', /Fills undone/);
  assert.ok(cloud.lines.some((line) => line.includes(`POST /api/v1/documents/${id}/pdf/restore 200`)));
  assert.ok((await storedFile(app, cloud, id)).equals(original), 'the restored document is the original, byte for byte');
  const downloads = cloud.lines.filter((line) => line.includes(`GET /api/v1/documents/${id}/file 200`));
  assert.ok(downloads.length >= 3, 'opened, the filled version shown, the restored version shown');
});
