// Launch files and the single instance with the real binary: the first start's own files, later
// starts handing theirs to the running window, under Xvfb with a window manager and a private
// session bus. The window manager (openbox) is what minimises, restores and focuses windows.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, binary, patience, removeFolder, until } from './driver.mjs';
import { utf8Tool, xdotool } from './input.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument } = require('@cantoo/pdf-lib');

async function makePdf(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([300, 400]);
  return Buffer.from(await doc.save());
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


// ---- The X side, as the window manager sees it ----
function rootProperty(name) {
  return utf8Tool('xprop', ['-root', name]);
}
function clientWindows() {
  const ids = rootProperty('_NET_CLIENT_LIST').match(/0x[0-9a-f]+/g) ?? [];
  return ids.map((id) => parseInt(id, 16));
}
function activeWindow() {
  const id = rootProperty('_NET_ACTIVE_WINDOW').match(/0x[0-9a-f]+/);
  return id ? parseInt(id[0], 16) : 0;
}
function minimised(window) {
  return utf8Tool('xprop', ['-id', String(window), '_NET_WM_STATE']).includes(
    '_NET_WM_STATE_HIDDEN',
  );
}

// Later starts of the app share the test's instance name, so they reach the test's first instance.
const instance = `launch_${process.pid}`;
const files = mkdtempSync(join(tmpdir(), 'nibora-launch-'));
const firstDir = join(files, 'first'); // the first instance's working directory
const otherDir = join(files, 'other'); // where later starts are made from
let app;
let windowManager;
let window;

function laterStart(args, cwd = otherDir, env = {}) {
  const started = spawnSync(binary, args, {
    cwd,
    env: { ...process.env, NIBORA_TEST_INSTANCE: instance, HOME: join(files, 'home'), GTK_A11Y: 'none', ...env },
    encoding: 'utf8',
    timeout: patience,
  });
  return { status: started.status, output: started.stdout + started.stderr };
}

// Records, in the page, every host event and what the interface asks for; the interface's drains
// can be held back so that the test drains first.
function installRecorder() {
  return app.executeAsync(`
    if (window.__launch) return;
    const original = window.fetch.bind(window);
    const launch = (window.__launch = { events: 0, drains: [], reads: [], hold: false, held: [], original });
    await window.__NIBORA_HOST__.listen('open-files-pending', () => launch.events++);
    window.fetch = async (input, init) => {
      const url = String(input);
      if (url === 'ipc://localhost/take_pending_files') {
        if (launch.hold) await new Promise((r) => launch.held.push(r));
        const response = await original(input, init);
        launch.drains.push(await response.clone().json());
        return response;
      }
      return original(input, init);
    };
    // Documents are read through the adapter, over the file channel or the command channel.
    const platform = window.__NIBORA_PLATFORM__;
    const readPath = platform.readPath.bind(platform);
    platform.readPath = (path, ...rest) => (launch.reads.push(path), readPath(path, ...rest));`);
}
const recorded = () => app.execute('const l = window.__launch; return { events: l.events, drains: l.drains, reads: l.reads }');
const title = () => app.execute('return document.title');

async function minimise() {
  // As the user would, through the window manager.
  xdotool('windowminimize', window);
  await until(() => minimised(window), 'the window to be minimised');
  // The window manager hands the focus on a moment after it hides the window.
  await until(() => activeWindow() !== window, 'the focus to leave the window');
}

before(async () => {
  mkdirSync(firstDir, { recursive: true });
  mkdirSync(otherDir, { recursive: true });
  mkdirSync(join(files, 'x.pdf'));
  writeFileSync(join(files, 'A.PDF'), await makePdf(1));
  writeFileSync(join(files, 'B.txt'), 'not a document');
  writeFileSync(join(files, 'C.pdf'), await makePdf(2));
  writeFileSync(join(files, 'D.pdf'), await makePdf(2));
  // The same relative name in both directories, told apart by their page counts.
  writeFileSync(join(firstDir, 'doc.pdf'), await makePdf(1));
  writeFileSync(join(otherDir, 'doc.pdf'), await makePdf(3));

  windowManager = spawn(process.env.NIBORA_WINDOW_MANAGER ?? 'openbox', [], { stdio: ['ignore', 'ignore', 'pipe'] });
  let wmOutput = '';
  windowManager.stderr.on('data', (d) => (wmOutput += d));
  await until(() => /window id/.test(rootProperty('_NET_SUPPORTING_WM_CHECK')), 'the window manager').catch(
    (error) => {
      throw new Error(`${error.message}\n${wmOutput}`);
    },
  );

  const cwd = process.cwd();
  process.chdir(firstDir);
  try {
    app = await App.start({
      env: { NIBORA_TEST_INSTANCE: instance },
      args: [join(files, 'A.PDF'), join(files, 'B.txt'), join(files, 'x.pdf'), join(files, 'C.pdf')],
    });
  } finally {
    process.chdir(cwd);
  }
  const windows = await until(() => clientWindows().length > 0 && clientWindows(), 'the window');
  assert.equal(windows.length, 1);
  window = windows[0];
});

after(async () => {
  await app?.stop();
  windowManager?.kill('SIGTERM');
  await removeFolder(files);
});

describe('files given to the first start', () => {
  test('the PDFs among them reach the interface together, which opens the first', async () => {
    await until(async () => (await title()) === 'A.PDF — Nibora', 'A.PDF to open');
    // Had C.pdf come in a drain of its own, it would have been opened after A.PDF.
    await sleep(1000);
    assert.equal(await title(), 'A.PDF — Nibora');
    assert.deepEqual(await app.command('take_pending_files', {}), { status: 200, text: '[]' });
  });
});

describe('a later start', () => {
  before(installRecorder);

  test('with PDFs, while the window is minimised: one drain, the first opened, the one window raised and focused', async () => {
    await minimise();
    const before = await recorded();
    // The desktop's startup notification for the later start: the window that comes forward takes it.
    const token = `nibora-launch-test-${process.pid}`;
    const start = laterStart([join(files, 'D.pdf'), join(files, 'B.txt'), join(files, 'C.pdf')], otherDir, {
      DESKTOP_STARTUP_ID: token,
    });
    assert.equal(start.status, 0, start.output);

    await until(async () => (await title()) === 'D.pdf — Nibora', 'D.pdf to open');
    const now = await recorded();
    assert.equal(now.events, before.events + 1);
    assert.deepEqual(now.drains.slice(before.drains.length), [[join(files, 'D.pdf'), join(files, 'C.pdf')]]);
    assert.deepEqual(now.reads.slice(before.reads.length), [join(files, 'D.pdf')]);

    await until(() => !minimised(window), 'the window to be restored');
    await until(() => activeWindow() === window, 'the window to take the focus');
    assert.match(utf8Tool('xprop', ['-id', window, '_NET_STARTUP_ID']), new RegExp(token));
    assert.deepEqual(clientWindows(), [window], 'no second window');
  });

  test('with a relative path opens the file in its own working directory', async () => {
    const before = await recorded();
    const start = laterStart(['doc.pdf'], otherDir);
    assert.equal(start.status, 0, start.output);
    await until(async () => (await recorded()).reads.length > before.reads.length, 'the document to be read');
    assert.deepEqual((await recorded()).reads.slice(before.reads.length), [join(otherDir, 'doc.pdf')]);
    await until(async () => (await title()) === 'doc.pdf — Nibora', 'doc.pdf to open');
  });

  test('without a PDF changes nothing: no event, no drain, the window left minimised', async () => {
    await minimise();
    const focused = activeWindow();
    const before = await recorded();
    const cases = [[], [join(files, 'x.pdf')], [join(files, 'B.txt'), join(files, 'missing.pdf')]];
    for (const args of cases) {
      const start = laterStart(args);
      assert.equal(start.status, 0, `${JSON.stringify(args)}: ${start.output}`);
    }
    await sleep(1000);
    assert.deepEqual(await recorded(), before);
    assert.ok(minimised(window));
    assert.equal(activeWindow(), focused);
    assert.deepEqual(clientWindows(), [window]);
    assert.equal(await title(), 'doc.pdf — Nibora');
  });

  test('two drains in a row: the second answers an empty list and writes no log record', async () => {
    const logFile = join(app.dataDir, 'logs', 'Nibora.log');
    const logSize = statSync(logFile).size;
    await app.execute('window.__launch.hold = true; return null');
    const before = await recorded();
    const start = laterStart([join(files, 'C.pdf')]);
    assert.equal(start.status, 0, start.output);
    await until(async () => (await recorded()).events > before.events, 'the event');

    const drains = await app.executeAsync(`
      const take = async () => (await window.__launch.original('ipc://localhost/take_pending_files', {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' })).json();
      return [await take(), await take()];`);
    assert.deepEqual(drains, [[join(files, 'C.pdf')], []]);

    // The interface's own drain, let go now, finds nothing and opens nothing.
    await app.execute('const l = window.__launch; l.hold = false; l.held.splice(0).forEach((r) => r()); return null');
    await until(async () => (await recorded()).drains.length > before.drains.length, "the interface's drain");
    assert.deepEqual((await recorded()).drains.slice(before.drains.length), [[]]);
    await sleep(500);
    assert.equal(await title(), 'doc.pdf — Nibora');
    assert.equal(statSync(logFile).size, logSize, readFileSync(logFile, 'utf8'));
  });
});

describe('without a session bus', () => {
  test('a start carries on as an instance of its own, with its own files', async () => {
    const home = join(files, 'home');
    const child = spawn(binary, [join(files, 'C.pdf')], {
      cwd: otherDir,
      env: {
        ...process.env,
        NIBORA_TEST_INSTANCE: instance,
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(files, 'no-bus')}`,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        GTK_A11Y: 'none',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const exited = new Promise((r) => child.once('exit', r));
    try {
      const own = await until(() => clientWindows().find((w) => w !== window), 'a window of its own').catch(
        (error) => {
          throw new Error(`${error.message}\n${output}`);
        },
      );
      const name = () => utf8Tool('xprop', ['-id', String(own), '_NET_WM_NAME']);
      // The title bar's text isolates the file name (direction marks and isolates around it).
      await until(() => name().replace(/[\u200e\u200f\u2066-\u2069]/g, '').includes('C.pdf — Nibora'), 'C.pdf to open in it');
      assert.equal(child.exitCode, null);
      assert.match(output, /\[WARN\] no session bus: later starts open their own window/);
      assert.equal(await title(), 'doc.pdf — Nibora', 'the first window keeps its document');
    } finally {
      child.kill('SIGTERM');
      await exited;
    }
  });
});
