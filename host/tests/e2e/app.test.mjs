// The real nibora binary under Xvfb, driven through WebDriver: the embedded interface, the
// command channel and the window.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, binary, patience, waitFor } from './driver.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, StandardFonts } = require('@cantoo/pdf-lib');

async function makePdf(pages) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) doc.addPage([595, 842]).drawText(`Page ${i}`, { x: 72, y: 760, size: 24, font });
  return Buffer.from(await doc.save());
}

const files = mkdtempSync(join(tmpdir(), 'nibora-e2e-files-'));
let app;

before(async () => {
  app = await App.start({
    env: { NIBORA_TEST_OPEN_PATH: join(files, 'chosen.pdf'), NIBORA_TEST_SAVE_PATH: '' },
  });
});

after(async () => {
  await app?.stop();
  rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }); // helpers may still be writing caches
});

describe('the embedded interface', () => {
  test('loads on the app origin under its content security policy, with the host marker', async () => {
    const page = await app.executeAsync(`
      const response = await fetch('/documents/42');
      const blocked = await new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.head.append(s);
        // An inline script that is allowed runs as it is inserted; a blocked one reports its violation.
        if (window.__inlineRan) resolve('no violation');
      });
      const host = window.__NIBORA_HOST__;
      const seen = [];
      const id = await host.listen('open-files-pending', (e) => seen.push(e.payload));
      host.emit('open-files-pending', null);
      host.unlisten(id);
      host.emit('open-files-pending', 'after unlisten');
      return {
        href: location.href,
        title: document.title,
        status: response.status,
        csp: response.headers.get('content-security-policy'),
        routeIsIndex: (await response.text()).includes('<div id="root">'),
        inlineRan: window.__inlineRan === true,
        blocked,
        kind: host.kind,
        seen,
        rendered: document.getElementById('root').childElementCount > 0,
      };`);
    assert.equal(page.href, 'nibora://localhost/');
    assert.equal(page.title, 'Nibora');
    assert.equal(page.status, 200);
    assert.ok(page.routeIsIndex);
    assert.match(page.csp, /connect-src 'self' ipc: http:\/\/ipc\.localhost;/);
    assert.equal(page.inlineRan, false);
    assert.match(page.blocked, /script-src/);
    assert.equal(page.kind, 'desktop');
    assert.deepEqual(page.seen, [null]);
    assert.ok(page.rendered, 'the interface rendered into #root');
  });

  test('navigation away from the app origin is refused', async () => {
    await app.execute(`location.href = 'https://example.com/'; return null;`);
    const logFile = join(app.dataDir, 'logs', 'Nibora.log');
    await waitFor(() => existsSync(logFile) && readFileSync(logFile, 'utf8').includes('refused navigation to https://example.com/'),
      patience, 'the refusal');
    assert.equal(await app.execute('return location.href'), 'nibora://localhost/');
  });
});

describe('the command channel', () => {
  test('read_pdf and write_file carry a real PDF both ways, byte for byte', async () => {
    const pdf = await makePdf(3);
    writeFileSync(join(files, 'A.PDF'), pdf);
    const read = await app.command('read_pdf', { path: join(files, 'A.PDF'), bookmark: null });
    assert.equal(read.status, 200);
    assert.ok(Buffer.from(read.base64, 'base64').equals(pdf));
    const withBookmark = await app.command('read_pdf', { path: join(files, 'A.PDF'), bookmark: 'bm' });
    assert.equal(withBookmark.base64, read.base64);

    const target = join(files, 'signed déjà.PDF');
    const written = await app.command('write_file', null, {
      raw: read.base64,
      headers: { 'x-path': encodeURIComponent(target) },
    });
    assert.deepEqual(written, { status: 200, text: 'null' });
    assert.ok(readFileSync(target).equals(pdf));
    assert.ok(!readdirSync(files).some((n) => n.endsWith('.nibora-part')));
  });

  test('failures answer one text and leave the host working', async () => {
    const cases = [
      ['no_such_command', {}, 400, /unknown command `no_such_command`/],
      ['read_pdf', {}, 400, /`path`.*`read_pdf`/],
      ['read_pdf', { path: 7 }, 400, /`path`.*`read_pdf`/],
      ['read_pdf', { path: join(files, 'a.pdf.bak') }, 500, /^Only PDF files can be opened$/],
      ['read_pdf', { path: join(files, 'missing.pdf') }, 500, /^No such file or directory \(os error 2\)$/],
      ['write_file', { path: join(files, 'x.pdf') }, 500, /^Expected the file's bytes$/],
    ];
    for (const [name, args, status, text] of cases) {
      const r = await app.command(name, args);
      assert.equal(r.status, status, `${name} ${JSON.stringify(args)}`);
      assert.match(r.text, text);
    }
    const refused = await app.command('write_file', null, {
      raw: Buffer.from('MZ').toString('base64'),
      headers: { 'x-path': encodeURIComponent(join(files, 'tool.exe')) },
    });
    assert.deepEqual(refused, { status: 500, text: "This kind of file can't be saved" });
    assert.ok(!existsSync(join(files, 'tool.exe')));
    assert.deepEqual(await app.command('app_version', {}), { status: 200, text: '"0.1.15"' });
  });

  test('a page of another origin cannot run a command', async () => {
    const target = join(files, 'foreign.pdf');
    // A sandboxed frame has an opaque origin ("null"); its request must be refused before running.
    await app.executeAsync(`
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.src = '/favicon.svg';
      frame.id = 'foreign';
      document.body.append(frame);
      await new Promise((r) => frame.addEventListener('load', r, { once: true }));`);
    const frame = await app.execute(`return document.getElementById('foreign')`);
    await app.call('POST', app.s('/frame'), { id: frame });
    const outcome = await app.executeAsync(
      `try {
         const r = await fetch('ipc://localhost/write_file', { method: 'POST', body: new Uint8Array([37, 80, 68, 70]),
           headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(input[0]) } });
         return 'answered ' + r.status;
       } catch (e) { return 'rejected'; }`,
      [target],
    );
    await app.call('POST', app.s('/frame'), { id: null });
    assert.equal(outcome, 'rejected');
    assert.ok(!existsSync(target), 'the command must not have run');
  });

  test('host services answer over the same channel', async () => {
    assert.deepEqual(await app.command('dialog_open', { multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] }),
      { status: 200, text: JSON.stringify(join(files, 'chosen.pdf')) });
    assert.deepEqual(await app.command('dialog_save', { default_path: 'x.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }),
      { status: 200, text: 'null' });
    assert.deepEqual(await app.command('set_title', { title: 'contract.pdf — Nibora' }), { status: 200, text: 'null' });
    assert.deepEqual(await app.command('open_url', { url: 'file:///etc/passwd' }),
      { status: 500, text: 'Only web and mail addresses can be opened' });
    assert.equal((await app.command('reveal_file', { path: join(files, 'nothing-here.pdf') })).text,
      'No such file or directory (os error 2)');

    assert.deepEqual(await app.command('log', { level: 4, message: 'open pdf: e2e warning', location: 'flow@e2e.ts:1:1' }),
      { status: 200, text: 'null' });
    assert.deepEqual(await app.command('log', { level: 3, message: 'e2e info' }), { status: 200, text: 'null' });
    const log = readFileSync(join(app.dataDir, 'logs', 'Nibora.log'), 'utf8');
    assert.match(log, /\[webview::flow@e2e\.ts:1:1\]\[WARN\] open pdf: e2e warning\n/);
    assert.doesNotMatch(log, /e2e info/);
  });
});

describe('the interface log', () => {
  test("the interface's console warnings, errors and uncaught failures reach the host log", async () => {
    await app.execute(`
      console.warn('open pdf:', new TypeError('bad xref'));
      console.error('save:', { code: 5 });
      console.info('never written');
      setTimeout(() => { throw new RangeError('boom'); });
      Promise.reject(new Error('nobody caught'));`);
    const logFile = join(app.dataDir, 'logs', 'Nibora.log');
    const log = await waitFor(() => {
      const text = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
      // Each record travels on its own request, so they may arrive in any order.
      return ['open pdf: TypeError', 'save:', 'uncaught:', 'unhandled:'].every((part) => text.includes(part)) && text;
    }, patience, 'the records in the log');
    // Code run through WebDriver has no source location, so the target may be plain `webview`.
    assert.match(log, /\]\[webview(::[^\]]+)?\]\[WARN\] open pdf: TypeError: bad xref\n/);
    assert.match(log, /\]\[webview(::[^\]]+)?\]\[ERROR\] save: \{"code":5\}\n/);
    assert.match(log, /\[ERROR\] uncaught: boom\n/);
    assert.match(log, /\[ERROR\] unhandled: Error: nobody caught\n/);
    assert.doesNotMatch(log, /never written/);
  });
});

describe('the window', () => {
  test('opens centred at 1280 × 860 and will not shrink below 880 × 600', async () => {
    const rect = await app.call('GET', app.s('/window/rect'));
    assert.equal(rect.width, 1280);
    assert.equal(rect.height, 860);
    // GTK 4 keeps window positions to the window system, so ask X for it.
    const screen = await app.execute('return [screen.width, screen.height]');
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const placed = tree.match(/ 1280x860\+(\d+)\+(\d+)/);
    assert.ok(placed, tree);
    assert.deepEqual([Number(placed[1]), Number(placed[2])], [(screen[0] - 1280) / 2, (screen[1] - 860) / 2]);
    await app.call('POST', app.s('/window/rect'), { width: 500, height: 400 });
    const small = await app.call('GET', app.s('/window/rect'));
    assert.ok(small.width >= 880 && small.height >= 600, JSON.stringify(small));
  });
});

describe('start-up', () => {
  test('a build failure stops the process with the fatal message, no window and no log', () => {
    const notAFolder = join(files, 'data-is-a-file');
    writeFileSync(notAFolder, '');
    const run = spawnSync(binary, [], {
      env: { ...process.env, XDG_DATA_HOME: notAFolder, GTK_A11Y: 'none' },
      encoding: 'utf8',
      timeout: patience,
    });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /^error while building the Nibora app: cannot create the data folder .*\(os error 20\)$/m);
    assert.equal(run.stdout, '');
  });
});
