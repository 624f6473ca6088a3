// The system's file dialogs, opened for real (no automation answer): they carry a title in the
// interface's language, named after the action that opened them, and cancelling them changes nothing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { App } from './driver.mjs';
import { xdotool } from './native_input.mjs';

let app;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
const page = (script, args = []) => app.execute(script, args);

// The visible top-level windows with exactly this title (the dialog may be drawn by another process).
function windowsTitled(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Escape in the dialog, as the user would; GTK may map and replace its windows while the dialog
// comes up, so every window with the title is tried until none is left.
async function cancelDialog(title) {
  await until(() => windowsTitled(title).length > 0, `a dialog titled "${title}"`);
  await until(() => {
    const open = windowsTitled(title);
    for (const dialog of open) {
      try {
        xdotool('windowfocus', dialog);
        xdotool('key', '--window', dialog, 'Escape');
      } catch {
        // that window is gone already
      }
    }
    return open.length === 0;
  }, `the dialog "${title}" to close`);
}

before(async () => {
  app = await App.start();
  await page(`localStorage.clear(); localStorage.setItem('nibora.lang', 'en'); window.__beforeReload = true; location.reload(); return true;`);
  await until(() => page(`return !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector('.home-dropzone')`), 'the reloaded page');
});

after(async () => {
  await app?.stop();
});

describe('the system file dialogs', () => {
  for (const [lang, openTitle, saveTitle] of [
    ['en', 'Open a file', 'Save & export'],
    ['he', 'פתיחת קובץ', 'שמירה וייצוא'],
  ]) {
    test(`are titled in the interface's language (${lang})`, async () => {
      if (lang === 'he') {
        await page(`document.querySelector('.toolbar-home').click(); return true;`);
        await page(`document.querySelector('.lang-switch').click(); return true;`);
        await until(() => page(`return document.documentElement.lang === 'he' && !!document.querySelector('.home-dropzone')`), 'Hebrew');
      }
      await page(`document.querySelector('.home-dropzone').click(); return true;`);
      await cancelDialog(openTitle);
      assert.ok(await page(`return !!document.querySelector('.home-dropzone')`), 'still on the home screen');

      await page(`document.querySelector('.home-sample').click(); return true;`);
      await until(() => page(`return document.querySelectorAll('.page canvas').length > 0`), 'the sample document');
      await page(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true })); return true;`);
      await cancelDialog(saveTitle);
      assert.equal(await page(`return document.querySelectorAll('.toast').length`), 0, 'a cancelled save shows nothing');
    });
  }
});
