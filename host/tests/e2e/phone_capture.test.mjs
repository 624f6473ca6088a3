// Signing on a phone in the real app: the "From phone" tab asks the reference server's capture service
// for a code through the host's HTTP service and shows it as a QR code; a phone (Chromium at a narrow
// touch screen) opens the code's address, draws with a finger and sends; the signature is saved and armed.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startCloud } from './cloud_server.mjs';
import { App } from './driver.mjs';

const root = new URL('../../../', import.meta.url).pathname;
const fromUi = createRequire(join(root, 'ui/package.json'));
const { chromium } = fromUi('playwright');
const jsQR = fromUi('jsqr');

const files = mkdtempSync(join(tmpdir(), 'nibora-phone-'));
let service;
let app;
let browser;

before(async () => {
  service = await startCloud({ demo: false });
  copyFileSync(join(root, 'ui/static/sample.pdf'), join(files, 'contract.pdf'));
  app = await App.start({ env: { NIBORA_TEST_OPEN_PATH: join(files, 'contract.pdf') } });
  // The local capture service in place of the built-in one (honoured in automation mode only), English.
  await app.reload({ clear: false, storage: { 'nibora.test.captureService': service.url } });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
  await service?.close();
  rmSync(files, { recursive: true, force: true });
});

test('a signature drawn on a phone arrives in the app transparent, saved and armed', async () => {
  await app.click('.home-dropzone');
  await app.visible('.page canvas');
  await app.click('.toolbar button', 'Sign');
  await app.click('[role=menuitem]');
  await app.click('.signature-tile, button', 'New signature');
  await app.click('[role=dialog] [role=tab]', 'From phone');
  await app.visible('.phone-capture-qr svg');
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

  await app.gone('[role=dialog]');
  await app.visible('.signatures-prompt', 'Click on the page where "\u2068Signature from phone\u2069" goes. Esc to cancel.');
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
