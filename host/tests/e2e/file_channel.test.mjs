// The file channel in the real app: document bytes through descriptors the host opened, handed
// to the page by the web-process extension. Same answers as the command channel, the same safety
// rules, and only for the app's own main frame.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { closeSync, ftruncateSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, patience } from './driver.mjs';

const files = mkdtempSync(join(tmpdir(), 'nibora-channel-files-'));
const chosen = join(files, 'chosen.pdf');
const saved = join(files, 'saved.pdf');
let app;

// Bounded by the suite's patience: a busy machine can take well over 30 s to open a document.
const until = async (script, what, timeoutMs = patience) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await app.execute(script);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// readPdf through the extension: {status, text} on failure, otherwise {size, sha256} of the bytes
// the page got and the digest the extension gave after them (`told`, null when it could not vouch
// for the file).
const channelRead = (path) =>
  app.executeAsync(
    `try {
       const read = await window.__NIBORA_FILES__.readPdf(JSON.stringify({ path: input[0], bookmark: null }));
       const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', read.bytes));
       return { size: read.bytes.byteLength, sha256: [...digest].map((b) => b.toString(16).padStart(2, '0')).join(''), told: await read.sha256 };
     } catch (e) { return { status: e.status, text: e.message }; }`,
    [path],
  );
// Reads until the extension vouches for the file's digest: it does once the file has been left
// alone for longer than the file system's time step.
const settledRead = async (path) => {
  const deadline = Date.now() + patience;
  for (;;) {
    const read = await channelRead(path);
    if (read.told !== null || Date.now() > deadline) return read;
    await new Promise((r) => setTimeout(r, 250));
  }
};
// writeFile through the extension with `count` bytes of `fill`, from `offset` of a larger buffer;
// 'saved' when it answered the size and SHA-256 of exactly those bytes.
const channelWrite = (xPath, count, fill, offset = 0) =>
  app.executeAsync(
    `const [xPath, count, fill, offset] = input;
     const buffer = new Uint8Array(offset + count + 7).fill(0x21);
     const view = buffer.subarray(offset, offset + count).fill(fill);
     const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', view.slice()));
     const sha256 = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
     try {
       const r = await window.__NIBORA_FILES__.writeFile(xPath, view);
       return r?.size === count && r?.sha256 === sha256 ? 'saved' : { unexpected: JSON.stringify(r) };
     } catch (e) { return { status: e.status, text: e.message }; }`,
    [xPath, count, fill, offset],
  );

before(async () => {
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: chosen, NIBORA_TEST_SAVE_PATH: saved } });
  await until(`return document.readyState === 'complete' && !!window.__NIBORA_PLATFORM__`, 'the interface');
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

describe('reading through the file channel', () => {
  test('gives the page the file whole with its digest, and refuses exactly what read_pdf refuses', async () => {
    // Larger than one piece of the extension's read, so the digest spans pieces.
    const bytes = Buffer.alloc(9 * 1024 * 1024 + 3);
    for (let i = 0; i < bytes.length; i += 4093) bytes[i] = i & 0xff;
    const written = Date.now();
    writeFileSync(join(files, 'Big.PDF'), bytes);
    writeFileSync(join(files, 'empty.pdf'), '');
    const digest = sha256(bytes);
    // A file written a moment ago could have changed again within the same time stamp: no digest.
    const fresh = await channelRead(join(files, 'Big.PDF'));
    if (Date.now() - written < 2500) assert.deepEqual(fresh, { size: bytes.length, sha256: digest, told: null });
    assert.deepEqual(await settledRead(join(files, 'Big.PDF')), { size: bytes.length, sha256: digest, told: digest });
    const none = sha256(Buffer.alloc(0));
    assert.deepEqual(await settledRead(join(files, 'empty.pdf')), { size: 0, sha256: none, told: none });

    execFileSync('mkfifo', [join(files, 'pipe.pdf')]);
    symlinkSync('/dev/zero', join(files, 'zero.pdf'));
    const big = openSync(join(files, 'huge.pdf'), 'w');
    ftruncateSync(big, 300 * 1024 * 1024); // sparse
    closeSync(big);
    writeFileSync(join(files, 'notes.txt'), 'x');
    const cases = [
      join(files, 'pipe.pdf'),
      join(files, 'zero.pdf'),
      join(files, 'huge.pdf'),
      join(files, 'missing.pdf'),
      join(files, 'notes.txt'),
      join(files, 'Big.PDF') + '\u0000.pdf',
      files + '/',
    ];
    for (const path of cases) {
      const expected = await app.command('read_pdf', { path, bookmark: null });
      assert.notEqual(expected.status, 200, path);
      assert.deepEqual(await channelRead(path), expected, path);
    }
    // Invalid arguments get the router's own texts.
    for (const args of ['{}', '{"path": 3}', 'nonsense']) {
      const expected = await app.executeAsync(
        `const r = await fetch('ipc://localhost/read_pdf', { method: 'POST', headers: { 'content-type': 'application/json' }, body: input[0] });
         return { status: r.status, text: await r.text() };`,
        [args],
      );
      const got = await app.executeAsync(
        `try { await window.__NIBORA_FILES__.readPdf(input[0]); return 'read'; } catch (e) { return { status: e.status, text: e.message }; }`,
        [args],
      );
      assert.deepEqual(got, expected, args);
    }
    for (const name of ['Big.PDF', 'empty.pdf', 'pipe.pdf', 'zero.pdf', 'huge.pdf', 'notes.txt']) rmSync(join(files, name));
  });

  test('the interface opens a document through it, never through read_pdf', async () => {
    const pdf = readFileSync(new URL('../../../ui/static/sample.pdf', import.meta.url));
    writeFileSync(chosen, pdf);
    await app.execute(
      `window.__commands = [];
       const original = window.fetch;
       window.fetch = (input, init) => { window.__commands.push(String(input)); return original(input, init); };
       return true;`,
    );
    await app.execute(`document.querySelector('.home-dropzone').click(); return true`);
    await until(`return document.querySelector('.page canvas') !== null`, 'the opened document');
    const commands = await app.execute(`return window.__commands`);
    assert.ok(commands.includes('ipc://localhost/dialog_open'), commands.join(' '));
    assert.ok(!commands.some((c) => c.endsWith('/read_pdf')), commands.join(' '));
  });
});

describe('saving through the file channel', () => {
  test('writes the bytes of the view it is given, keeps the mode, and leaves no temporary file', async () => {
    const target = join(files, 'out.pdf');
    writeFileSync(target, 'old', { mode: 0o640 });
    assert.equal(await channelWrite(encodeURIComponent(target), 3 * 1024 * 1024, 0x41, 5), 'saved');
    const written = readFileSync(target);
    assert.equal(written.length, 3 * 1024 * 1024);
    assert.ok(written.every((b) => b === 0x41));
    assert.equal(statSync(target).mode & 0o777, 0o640);
    assert.equal(await channelWrite(encodeURIComponent(join(files, 'Photo.JPEG')), 10, 0x42), 'saved');
    assert.deepEqual(readFileSync(join(files, 'Photo.JPEG')), Buffer.alloc(10, 0x42));
    assert.deepEqual(readdirSync(files).filter((n) => n !== 'chosen.pdf').sort(), ['Photo.JPEG', 'out.pdf']);
    rmSync(join(files, 'Photo.JPEG'));
  });

  test('refuses exactly what write_file refuses, and nothing is written', async () => {
    writeFileSync(join(files, 'locked.pdf'), 'keep', { mode: 0o444 });
    const listing = readdirSync(files).sort();
    const cases = [
      join(files, 'locked.pdf'),
      join(files, 'a.exe'),
      join(files, 'noext'),
      join(files, 'missing', 'a.pdf'),
    ].map((p) => encodeURIComponent(p));
    cases.push(encodeURIComponent(files + '/') + 'evil.sh%00.pdf', 'caf\u00e9.pdf');
    for (const xPath of cases) {
      const expected = await app.executeAsync(
        `try {
           const r = await fetch('ipc://localhost/write_file', { method: 'POST', headers: { 'content-type': 'application/octet-stream', 'x-path': input[0] }, body: new Uint8Array([1]) });
           return { status: r.status, text: await r.text() };
         } catch (e) { return { status: 0, text: 'the header cannot be sent: ' + e.message }; }`,
        [xPath],
      );
      const got = await channelWrite(xPath, 1, 1);
      if (expected.status === 0) assert.deepEqual(got, { status: 500, text: 'No path' }, xPath);
      else assert.deepEqual(got, expected, xPath);
    }
    const wrongBytes = await app.executeAsync(
      `try { await window.__NIBORA_FILES__.writeFile(input[0], 'text'); return 'written'; } catch (e) { return e.message; }`,
      [encodeURIComponent(join(files, 'x.pdf'))],
    );
    assert.equal(wrongBytes, "Expected the file's bytes");
    const noPath = await app.executeAsync(
      `try { await window.__NIBORA_FILES__.writeFile(7, new Uint8Array(1)); return 'written'; } catch (e) { return e.message; }`,
    );
    assert.equal(noPath, 'No path');
    assert.equal(readFileSync(join(files, 'locked.pdf'), 'utf8'), 'keep');
    assert.deepEqual(readdirSync(files).sort(), listing);
    rmSync(join(files, 'locked.pdf'));
  });

  test('concurrent saves to one file each land whole', async () => {
    const target = join(files, 'same.pdf');
    const results = await app.executeAsync(
      `const xPath = input[0];
       return Promise.all([0, 1, 2, 3, 4, 5].map((i) =>
         window.__NIBORA_FILES__.writeFile(xPath, new Uint8Array(1 << 20).fill(0x61 + i)).then((r) => r?.size === 1 << 20 ? 'saved' : JSON.stringify(r), (e) => e.message)));`,
      [encodeURIComponent(target)],
    );
    assert.deepEqual(results, Array(6).fill('saved'));
    const bytes = readFileSync(target);
    assert.equal(bytes.length, 1 << 20);
    assert.ok(bytes.every((b) => b === bytes[0]));
    assert.ok(!readdirSync(files).some((n) => n.includes('nibora-part')));
    rmSync(target);
  });
});

describe('who may use the file channel', () => {
  test('only the main frame of the app has it, fixed in place; frames of the page do not', async () => {
    const seen = await app.executeAsync(
      `// A subframe of the app's own origin, and one without an address (which takes the page's origin).
       const load = async (src) => {
         const frame = document.createElement('iframe');
         frame.style.display = 'none';
         if (src) frame.src = src;
         document.body.append(frame);
         for (;;) {
           const doc = frame.contentDocument;
           if (doc && doc.readyState === 'complete' && (!src || String(frame.contentWindow.location).endsWith(src))) return frame;
           await new Promise((r) => setTimeout(r, 50));
         }
       };
       const frames = [await load('/favicon.svg'), await load(null)];
       const inFrames = frames.map((f) => typeof f.contentWindow.__NIBORA_FILES__);
       for (const f of frames) f.remove();
       const before = window.__NIBORA_FILES__;
       try { window.__NIBORA_FILES__ = { readPdf: () => 'fake' }; } catch {}
       try { before.readPdf = () => 'fake'; } catch {}
       return { main: typeof window.__NIBORA_FILES__.readPdf, inFrames, fixed: window.__NIBORA_FILES__ === before && before.readPdf.name === 'readPdf' };`,
    );
    assert.deepEqual(seen, { main: 'function', inFrames: ['undefined', 'undefined'], fixed: true });
  });

  test('the extension sits in a private folder of its own', async () => {
    const parent = join(app.home, 'cache', 'ai.nibora.desktop');
    const folders = readdirSync(parent).filter((n) => n.startsWith('file-channel-'));
    assert.equal(folders.length, 1, folders.join(' '));
    assert.equal(statSync(join(parent, folders[0])).mode & 0o777, 0o700);
    assert.equal(statSync(join(parent, folders[0], 'libnibora-file-channel.so')).mode & 0o777, 0o600);
  });
});
