// The system's file dialogs, opened for real (no automation answer): they carry a title in the
// interface's language, named after the action that opened them, and cancelling them changes nothing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { keyInWindow, xdotool } from './input.mjs';

let app;
const page = (script, args = []) => app.execute(script, args);

// The visible top-level windows with exactly this title (the dialog may be drawn by another process).
// The title is read as window managers show it, from _NET_WM_NAME: `xdotool search --name` matches
// WM_NAME, which GTK writes in the locale's encoding, so under the C locale a Hebrew title is not there.
function windowsTitled(title) {
  let ids = [];
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '').trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
  return ids.filter((id) => {
    try {
      return xdotool('getwindowname', id).replace(/\n$/, '') === title;
    } catch {
      return false; // that window is gone already
    }
  });
}

// Escape in the dialog, as the user would; GTK may map and replace its windows while the dialog
// comes up, so every window with the title is tried until none is left.
async function cancelDialog(title) {
  await until(() => windowsTitled(title).length > 0, `a dialog titled "${title}"`).catch((error) => {
    let names = '';
    try {
      names = xdotool('search', '--onlyvisible', '--name', '.');
      names = names.trim().split('\n').map((id) => xdotool('getwindowname', id).trim()).join(' | ');
    } catch {}
    throw new Error(`${error.message}; windows: ${names}`);
  });
  await until(() => {
    const open = windowsTitled(title);
    for (const dialog of open) {
      try {
        keyInWindow(dialog, 'Escape');
      } catch {
        // that window is gone already
      }
    }
    return open.length === 0;
  }, `the dialog "${title}" to close`);
}

before(async () => {
  // GTK's own dialog, in the app's process, rather than one drawn by a desktop portal that this
  // private session bus starts and stops on demand.
  app = await App.start({ env: { GDK_DEBUG: 'no-portals' } });
  await app.reload();
});

after(async () => {
  await app?.stop();
});

describe('the system file dialogs', () => {
  test('are titled in the interface\'s language, after the action that opened them', async () => {
    await page(`document.querySelector('.home-dropzone').click(); return true;`);
    await cancelDialog('Open a file');
    assert.ok(await page(`return !!document.querySelector('.home-dropzone')`), 'still on the home screen');

    await page(`document.querySelector('.lang-switch').click(); return true;`);
    await until(() => page(`return document.documentElement.lang === 'he' && !!document.querySelector('.home-sample')`), 'Hebrew');
    await page(`document.querySelector('.home-sample').click(); return true;`);
    await until(() => page(`return document.querySelectorAll('.page canvas').length > 0`), 'the sample document');
    await page(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true })); return true;`);
    await cancelDialog('שמירה וייצוא');
    assert.equal(await page(`return document.querySelectorAll('.toast').length`), 0, 'a cancelled save shows nothing');
  });
});
