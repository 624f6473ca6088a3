// The user's flows in the real desktop app, with real X pointer and key input: a protected document
// opened with its password, signatures drawn, typed and taken from a picture, placed, moved, resized
// and deleted, the signed copy saved, pages exported as
// pictures (one page, all pages as a ZIP), and the language switched.
import { createHash } from 'node:crypto';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { App, patience, waitFor } from './driver.mjs';
import { RealInput } from './input.mjs';
import { png } from './png.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib');

async function makePdf(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) doc.addPage([595, 842]).drawText(`Lease page ${i}`, { x: 72, y: 760, size: 24, font });
  return Buffer.from(await doc.save());
}

// A PNG of a dark scribble on white paper, as a photo of a signature would be.
function signaturePhoto(width = 240, height = 90) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3, 0xff);
    row[0] = 0; // no filter
    for (let x = 20; x < width - 20; x++) {
      const curve = Math.round(height / 2 + (height / 4) * Math.sin(x / 12));
      if (Math.abs(y - curve) <= 2) row.fill(0x20, 1 + x * 3, 1 + x * 3 + 3);
    }
    rows.push(row);
  }
  return png(width, height, 'rgb', deflateSync(Buffer.concat(rows)));
}

const files = mkdtempSync(join(tmpdir(), 'nibora-flows-'));
const lease = join(files, 'lease.pdf');
const photo = join(files, 'signature photo.png');
let app;
let input;

const until = (script, what, args = []) => app.until(script, { what, args });
const stamps = () =>
  app.execute(`return [...document.querySelectorAll('.page[data-page="1"] .stamp')].map((s) => {
    const r = s.getBoundingClientRect();
    return { id: s.dataset.stamp, kind: s.dataset.kind, x: r.left, y: r.top, width: r.width, height: r.height };
  })`);
const stampCount = async () => (await stamps()).length;
const hasToast = (text) =>
  until(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(arguments[0]))`, `the toast "${text}"`, [text]);

// The save dialog cannot be driven; the page answers it with the next path the test gives and
// records what the interface asked for. The files are then written by the host as usual.
const answerSaveDialogs = (paths) =>
  app.execute(
    `window.__saveAnswers = arguments[0];
     window.__saveAsked = [];
     if (!window.__saveAnswering) {
       const plain = window.fetch.bind(window);
       window.fetch = (request, init) => {
         if (String(request) !== 'ipc://localhost/dialog_save') return plain(request, init);
         window.__saveAsked.push(JSON.parse(init.body));
         const path = window.__saveAnswers.shift() ?? null;
         return Promise.resolve(new Response(JSON.stringify(path), { status: 200, headers: { 'content-type': 'application/json' } }));
       };
       window.__saveAnswering = true;
     }
     return true;`,
    [paths],
  );

async function newSignature(tab, make) {
  await input.click('.signature-tile-new');
  await until(`return !!document.querySelector('.signature-dialog [role=tab]')`, 'the signature dialog');
  await input.click('.signature-dialog [role=tab]', { text: tab });
  await until(`return [...document.querySelectorAll('.signature-dialog [role=tab]')].some((t) => t.getAttribute('aria-selected') === 'true' && t.textContent === arguments[0])`,
    `the ${tab} tab`, [tab]);
  await make();
  await input.click('.signature-dialog button', { text: 'Save and use' });
  await until(`return !document.querySelector('.signature-dialog') && !!document.querySelector('.signatures-prompt.armed')`, 'the signature to be armed');
}

async function placeOnPage(fx, fy) {
  const before = await stampCount();
  await input.click('.page[data-page="1"] .placement-layer', { fx, fy });
  await waitFor(async () => (await stampCount()) === before + 1, patience, 'the stamp on the page');
  return (await stamps()).at(-1);
}

before(async () => {
  const plainPdf = await makePdf(2);
  writeFileSync(join(files, 'plain.pdf'), plainPdf);
  execFileSync('qpdf', ['--encrypt', 'open sesame', 'owner-pass', '256', '--', join(files, 'plain.pdf'), lease]);
  writeFileSync(photo, signaturePhoto());
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: lease } });
  await app.reload();
  input = await RealInput.attach(app);
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('in the desktop app, with the mouse and the keyboard', () => {
  test('a protected document opens after a wrong password is refused', async () => {
    await input.click('.home-dropzone');
    await until(`return document.activeElement?.type === 'password'`, 'the password field to have the focus');
    input.type('open says me');
    input.key('Return');
    await until(`return !!document.querySelector('.password-body [role=alert]')`, 'the wrong-password message');
    input.key('ctrl+a');
    input.type('open sesame');
    input.key('Return');
    await until(`return document.querySelectorAll('.page canvas').length > 0`, 'the pages');
    assert.equal(await app.execute('return document.title'), 'lease.pdf — Nibora');
  });

  test('signatures drawn, typed and taken from a picture are saved and placed', async () => {
    await input.click('.toolbar button', { text: 'Sign' });
    await input.click('[role=menuitem]', { text: 'Sign it myself' });
    await until(`return !!document.querySelector('.signatures-panel .signature-tile-new')`, 'the signing panel');

    await newSignature('Draw', async () => {
      const pad = await input.pointOf('.signature-dialog canvas', { fx: 0.15, fy: 0.6 });
      const end = await input.pointOf('.signature-dialog canvas', { fx: 0.85, fy: 0.4 });
      input.drag(pad, end, 16);
      await until(`return [...document.querySelectorAll('.signature-dialog button')].some((b) => b.textContent === 'Save and use' && !b.disabled)`, 'ink on the pad');
    });
    const drawn = await placeOnPage(0.3, 0.3);
    assert.equal(drawn.kind, 'signature');

    await newSignature('Type', async () => {
      await input.click('.signature-dialog input[placeholder="Your name"]');
      input.type('Dana Levi');
      await until(`return document.querySelector('.signature-dialog input[placeholder="Your name"]').value === 'Dana Levi'`, 'the typed name');
    });
    assert.equal((await placeOnPage(0.3, 0.55)).kind, 'signature');

    await newSignature('From a picture', async () => {
      await input.click('.signature-upload-button');
      // Under automation WebKit answers a file input's chooser itself, and its driver cannot hand
      // files over here: the chosen file reaches the input as the chooser would give it.
      await app.execute(
        `const [name, data] = arguments;
         const input = document.querySelector('.signature-dialog input[type=file]');
         const transfer = new DataTransfer();
         transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name, { type: 'image/png' }));
         input.files = transfer.files;
         input.dispatchEvent(new Event('change', { bubbles: true }));
         return true;`,
        ['signature photo.png', readFileSync(photo).toString('base64')],
      );
      await until(`return !!document.querySelector('.signature-upload-button img')`, 'the picture, its paper made transparent');
    });
    assert.equal((await placeOnPage(0.6, 0.3)).kind, 'signature');

    assert.equal(await app.execute(`return document.querySelectorAll('.signature-tile:not(.signature-tile-new)').length`), 3);
  });

  test('a placed signature moves and grows with the mouse, and goes with Delete and with its button', async () => {
    const [first] = await stamps();
    const centre = { x: first.x + first.width / 2, y: first.y + first.height / 2 };
    input.drag(centre, { x: centre.x + 60, y: centre.y + 40 });
    const moved = await waitFor(async () => {
      const now = (await stamps()).find((s) => s.id === first.id);
      return Math.abs(now.x - first.x - 60) <= 1 && Math.abs(now.y - first.y - 40) <= 1 && now;
    }, patience, 'the stamp to follow the mouse');
    assert.ok(Math.abs(moved.width - first.width) < 0.5, 'a move keeps the size');

    const corner = await input.pointOf(`.stamp[data-stamp="${first.id}"] [data-handle="se"]`);
    input.drag(corner, { x: corner.x + 50, y: corner.y });
    const grown = await waitFor(async () => {
      const now = (await stamps()).find((s) => s.id === first.id);
      return now.width > moved.width + 40 && now;
    }, patience, 'the stamp to grow');
    assert.ok(Math.abs(grown.width / grown.height - moved.width / moved.height) < 0.05, 'the corner keeps the proportions');
    assert.ok(Math.abs(grown.x - moved.x) <= 1 && Math.abs(grown.y - moved.y) <= 1, 'the opposite corner stays');

    const count = await stampCount();
    input.key('Delete');
    await waitFor(async () => (await stampCount()) === count - 1, patience, 'Delete to remove the selected stamp');
    assert.ok(!(await stamps()).some((s) => s.id === first.id));

    const [second] = await stamps();
    await input.click(`.stamp[data-stamp="${second.id}"]`);
    await input.click(`.stamp[data-stamp="${second.id}"] .stamp-remove`);
    await waitFor(async () => (await stampCount()) === count - 2, patience, 'the remove button to remove the stamp');
  });

  test('the signed copy is saved, and pages are exported as pictures: one page, and all of them as a ZIP', async () => {
    const copy = join(files, 'out', 'signed lease.pdf');
    const png = join(files, 'out', 'page one.png');
    const zip = join(files, 'out', 'all pages.zip');
    execFileSync('mkdir', ['-p', join(files, 'out')]);
    await answerSaveDialogs([copy, png, zip]);

    await input.click('.toolbar-menu-trigger', { text: 'Save & export' });
    await input.click('[role=menuitem]', { text: 'Signed copy (PDF)' });
    await waitFor(() => existsSync(copy), patience, 'the signed copy');
    await hasToast('Signed copy saved');
    const signed = readFileSync(copy);
    assert.equal(signed.subarray(0, 5).toString(), '%PDF-');
    const info = execFileSync('pdfinfo', [copy], { encoding: 'utf8' });
    assert.match(info, /^Pages:\s+2$/m);
    assert.match(execFileSync('pdfimages', ['-list', '-f', '1', '-l', '1', copy], { encoding: 'utf8' }), /image|smask/);

    await input.click('.toolbar-menu-trigger', { text: 'Save & export' });
    await input.click('[role=menuitem]', { text: 'PNG · Page 1' });
    await waitFor(() => existsSync(png), patience, 'the page picture');
    const picture = readFileSync(png);
    assert.equal(picture.subarray(1, 4).toString(), 'PNG');
    const [width, height] = [picture.readUInt32BE(16), picture.readUInt32BE(20)];
    assert.ok(Math.abs(width / height - 595 / 842) < 0.01, `${width} × ${height}`);

    await input.click('.toolbar-menu-trigger', { text: 'Save & export' });
    await input.click('[role=menuitem]', { text: 'PNG · All pages' });
    await waitFor(() => existsSync(zip), patience, 'the archive');
    const entries = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
    // The saved copy became the open document, so the pictures are named after it.
    assert.deepEqual(entries, ['signed lease - page 1.png', 'signed lease - page 2.png']);

    const asked = await app.execute('return window.__saveAsked');
    assert.deepEqual(asked.map((a) => a.default_path.split('/').at(-1)),
      ['lease - signed.pdf', 'signed lease - page 1.png', 'signed lease - images.zip']);
  });

  test('a copy that begins with the opened file is written by the host from that file, and whole once the file changed', async () => {
    const original = join(files, 'out', 'signed lease.pdf');
    const first = join(files, 'out', 'update.pdf');
    const second = join(files, 'out', 'update again.pdf');
    const third = join(files, 'out', 'update of the update.pdf');
    await answerSaveDialogs([first, third, second]);
    // Saves the file at `path` (read as the app reads it, unless `known` gives its size and the digest
    // a save answered) followed by a tail, through the adapter, optionally after having the file changed
    // on the disk behind the page's back; answers the write commands sent, whether the page hashed
    // anything itself, and what the save answered.
    const save = (path, changeBehind, known) => app.executeAsync(
      `const [path, changeBehind, known] = input;
       const platform = window.__NIBORA_PLATFORM__;
       // With the file channel the host vouches for the file's digest once it has been left alone
       // longer than the file system's time step (this one was written moments ago): read until it does.
       const read = async () => {
         for (let tries = 0; ; tries++) {
           const opened = await platform.readPath(path);
           const sha256 = await opened.digest;
           if (sha256 || !window.__NIBORA_FILES__ || tries === 200) return { bytes: opened.bytes, sha256 };
           await new Promise((r) => setTimeout(r, 100));
         }
       };
       const { bytes, sha256 } = known ? { bytes: new Uint8Array(known.size), sha256: known.sha256 } : await read();
       const tail = new TextEncoder().encode('\\n% appended by the test\\n');
       if (changeBehind) {
         const changed = new Uint8Array([...bytes, ...new TextEncoder().encode('% changed elsewhere\\n')]);
         const response = await fetch('ipc://localhost/write_file', { method: 'POST', body: changed,
           headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(path) } });
         if (!response.ok) throw new Error(await response.text());
       }
       const sent = [];
       let hashed = 0;
       const plain = window.fetch;
       const digest = crypto.subtle.digest;
       window.fetch = (request, init) => (sent.push(String(request).replace('ipc://localhost/', '')), plain(request, init));
       crypto.subtle.digest = (...args) => (hashed++, digest.apply(crypto.subtle, args));
       let saved;
       try {
         saved = await platform.saveFile({ base: { path, length: bytes.length, sha256 }, source: bytes, update: tail },
           'x.pdf', { description: 'PDF', extensions: ['pdf'], mime: 'application/pdf' }, path);
       } finally {
         window.fetch = plain;
         crypto.subtle.digest = digest;
       }
       return { sent: sent.filter((command) => command.startsWith('write_file')), hashed, digest: sha256 ?? null, saved };`,
      [path, changeBehind, known ?? null]);
    const before = readFileSync(original);
    const tail = Buffer.from('\n% appended by the test\n');
    const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
    // With the file channel the digest comes from the host, and the page hashes nothing.
    const channel = await app.execute(`return !!window.__NIBORA_FILES__`);
    const unchanged = await save(original, false);
    assert.deepEqual(unchanged.sent, ['write_file_update']);
    if (channel) assert.deepEqual([unchanged.digest, unchanged.hashed], [sha256(before), 0]);
    const copy = Buffer.concat([before, tail]);
    assert.deepEqual(readFileSync(first), copy);
    // The host answers the digest of the copy it wrote...
    assert.deepEqual(unchanged.saved, { name: 'update.pdf', path: first, sha256: sha256(copy) });

    // ...with which a later save appends to that copy without reading or hashing it in the page.
    const again = await save(first, false, { size: copy.length, sha256: unchanged.saved.sha256 });
    assert.deepEqual([again.sent, again.hashed], [['write_file_update'], 0]);
    assert.deepEqual(readFileSync(third), Buffer.concat([copy, tail]));

    // The host still checks the file on disk against that digest: changed, the whole file goes out
    // (through the file channel when the host offers it, else as write_file).
    const changed = await save(original, true);
    assert.deepEqual(changed.sent, channel ? ['write_file_update'] : ['write_file_update', 'write_file']);
    assert.deepEqual(readFileSync(second), copy);
    assert.deepEqual(changed.saved, { name: 'update again.pdf', path: second, sha256: sha256(copy) });
    writeFileSync(original, before);
  });

  test('the language switch turns the window to Hebrew and back', async () => {
    await input.click('.lang-switch');
    await until(`return document.documentElement.lang === 'he' && document.documentElement.dir === 'rtl'`, 'Hebrew, right to left');
    await until(`return !!document.querySelector('.toolbar-menu-trigger[aria-label="שמירה וייצוא"]')`, 'the Hebrew labels');
    assert.equal(await app.execute(`return localStorage.getItem('nibora.lang')`), 'he');
    await input.click('.lang-switch');
    await until(`return document.documentElement.lang === 'en' && document.documentElement.dir === 'ltr'`, 'English again');
  });
});
