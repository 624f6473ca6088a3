// The app ended abruptly (a crash, the system's out-of-memory killer): what the user did just
// before is still there at the next start.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { App, patience, waitFor } from './driver.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument } = require('@cantoo/pdf-lib');

const files = mkdtempSync(join(tmpdir(), 'nibora-crash-files-'));

after(() => rmSync(files, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }));

describe('after a kill', () => {
  test('a file that opened just before the app was killed is in the recent list of the next start', async () => {
    const kept = join(files, 'kept.pdf');
    const doc = await PDFDocument.create();
    doc.addPage([595, 842]);
    writeFileSync(kept, Buffer.from(await doc.save()));
    const env = { NIBORA_TEST_OPEN_PATH: kept, NIBORA_TEST_SAVE_PATH: '' };
    let app = await App.start({ env });
    try {
      await waitFor(() => app.execute(`return !!document.querySelector('.home-dropzone')`), patience, 'the home screen');
      await app.execute(`document.querySelector('.home-dropzone').click(); return true`);
      await waitFor(() => app.execute(`return !!document.querySelector('.page')`), patience, 'the document');
      // At once, as a crash or the system would: the app and its helper processes together.
      const home = app.home;
      await app.kill();
      app = await App.start({ env, home });
      await waitFor(() => app.execute(`return document.querySelectorAll('.recent-open').length > 0`), patience, 'the Recent list');
      assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.recent-open')].map((r) => r.dataset.tooltip)`), [kept]);
    } finally {
      await app.stop();
    }
  });
});
