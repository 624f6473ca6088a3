// Signing on a phone in the real app: the "From phone" tab asks the reference server's capture service
// for a code through the host's HTTP service and shows it as a QR code; a phone (Chromium at a narrow
// touch screen) opens the code's address, draws with a finger and sends; the signature is saved and armed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { App } from './driver.mjs';

const root = new URL('../../../', import.meta.url).pathname;
const fromUi = createRequire(join(root, 'ui/package.json'));
const { chromium } = fromUi('playwright');
const jsQR = fromUi('jsqr');

const files = mkdtempSync(join(tmpdir(), 'nibora-phone-'));
const service = { url: '', child: null, lines: [] };
let app;
let browser;

async function startService() {
  const child = spawn(
    process.execPath,
    ['--import', 'tsx', 'src/main.ts', '--db', join(files, 'cloud.sqlite'), '--port', '0'],
    { cwd: join(root, 'reference-server'), stdio: ['ignore', 'pipe', 'inherit'] },
  );
  service.child = child;
  await new Promise((resolve, reject) => {
    let buffer = '';
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      const lines = buffer.split('\n');
      buffer = lines.pop();
      for (const line of lines) {
        service.lines.push(line);
        const address = /listening on (http:\/\/\S+)/.exec(line);
        if (address) {
          service.url = address[1];
          resolve();
        }
      }
    });
    child.once('exit', (code) => reject(new Error(`reference server exited with ${code}`)));
  });
}

const until = async (script, args = [], what = script, timeoutMs = 30000) => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await app.execute(script, args);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};
const click = async (selector, text = null) => {
  await until(
    `const [selector, text] = arguments;
     return [...document.querySelectorAll(selector)].some((e) => text === null || e.textContent.trim() === text);`,
    [selector, text],
    `${selector} ${text ?? ''}`,
  );
  await app.execute(
    `const [selector, text] = arguments;
     [...document.querySelectorAll(selector)].find((e) => text === null || e.textContent.trim() === text).click(); return true;`,
    [selector, text],
  );
};

before(async () => {
  await startService();
  copyFileSync(join(root, 'ui/static/sample.pdf'), join(files, 'contract.pdf'));
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: join(files, 'contract.pdf') } });
  // The local capture service in place of the built-in one (honoured in automation mode only), English.
  await app.execute(
    `localStorage.setItem('nibora.test.captureService', arguments[0]); localStorage.setItem('nibora.lang', 'en'); window.__beforeReload = true; location.reload(); return true;`,
    [service.url],
  );
  await until(`return !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector('.home-dropzone');`);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await new Promise((resolve) => {
    const child = service.child;
    if (!child || child.exitCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
  rmSync(files, { recursive: true, force: true });
});

test('a signature drawn on a phone arrives in the app transparent, saved and armed', async () => {
  await click('.home-dropzone');
  await until(`return document.querySelector('.page canvas') !== null`, [], 'the pages');
  await click('.toolbar button', 'Sign');
  await click('[role=menuitem]');
  await click('.signature-tile, button', 'New signature');
  await click('[role=dialog] [role=tab]', 'From phone');
  await until(`return !!document.querySelector('.phone-capture-qr svg')`, [], 'the QR code');
  assert.match(await app.execute(`return document.querySelector('.phone-capture-countdown').textContent`), /^(10:00|9:5\d)$/);

  // The QR code read from its pixels, as a phone's camera would.
  const pixels = await app.executeAsync(
    `const image = new Image();
     image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(document.querySelector('.phone-capture-qr svg').outerHTML);
     await image.decode();
     const canvas = document.createElement('canvas');
     canvas.width = canvas.height = 300;
     const context = canvas.getContext('2d');
     context.imageSmoothingEnabled = false;
     context.drawImage(image, 0, 0, 300, 300);
     return Array.from(context.getImageData(0, 0, 300, 300).data);`,
  );
  const found = jsQR(Uint8ClampedArray.from(pixels), 300, 300);
  assert.ok(found, 'a readable QR code');
  assert.match(found.data, new RegExp(`^${service.url}/capture#[A-Za-z0-9_-]{32,}$`));

  const context = await browser.newContext({ viewport: { width: 390, height: 780 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'en-US' });
  const phone = await context.newPage();
  await phone.goto(found.data);
  await phone.getByRole('button', { name: 'Send' }).waitFor();
  const pad = await phone.getByTestId('pad').boundingBox();
  const cdp = await context.newCDPSession(phone);
  const touch = (type, point) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: point ? [{ ...point, id: 1 }] : [] });
  await touch('touchStart', { x: pad.x + 30, y: pad.y + pad.height / 2 });
  for (let i = 1; i <= 24; i++) await touch('touchMove', { x: pad.x + 30 + i * 12, y: pad.y + pad.height / 2 + 40 * Math.sin(i / 3) });
  await touch('touchEnd');
  await phone.getByRole('button', { name: 'Send' }).click();
  await phone.getByText(/^Sent/).waitFor();

  await until(`return !document.querySelector('[role=dialog]')`, [], 'the dialog to close');
  await until(
    `return document.querySelector('.signatures-prompt')?.textContent === 'Click on the page where "\\u2068Signature from phone\\u2069" goes. Esc to cancel.'`,
    [],
    'the received signature armed',
  );
  const picture = await app.executeAsync(
    `const img = document.querySelector('.signature-tile-wrap img');
     await img.decode();
     const canvas = document.createElement('canvas');
     canvas.width = img.naturalWidth;
     canvas.height = img.naturalHeight;
     const context = canvas.getContext('2d');
     context.drawImage(img, 0, 0);
     const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
     let ink = 0;
     for (let i = 3; i < data.length; i += 4) if (data[i] > 8) ink++;
     return { corner: data[3], ink, png: img.src.startsWith('data:image/png;base64,') };`,
  );
  assert.deepEqual({ corner: picture.corner, png: picture.png }, { corner: 0, png: true });
  assert.ok(picture.ink > 200, `ink pixels: ${picture.ink}`);
  // The one poll that got the picture was the last capture request: nothing was cancelled.
  assert.ok(!service.lines.some((line) => / DELETE \/api\/capture\//.test(line)));
  await context.close();
});
