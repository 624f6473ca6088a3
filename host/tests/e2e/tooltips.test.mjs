// Tooltips of the desktop app under a real pointer: a menu's button, clicked while its tooltip
// shows, does not show the tooltip again over its open menu while the pointer rests on it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { NativeInput, xdotool } from './native_input.mjs';

let app;
let input;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const page = (script, args = []) => app.execute(script, args);

// GTK draws a tooltip as a small override-redirect window of its own.
function tooltipShown() {
  const ids = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).match(/^\s+0x[0-9a-f]+/gm) ?? [];
  return ids.some((id) => {
    try {
      const info = execFileSync('xwininfo', ['-id', id.trim()], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      return /IsViewable/.test(info) && /Override Redirect State: yes/.test(info) && Number(/Width: (\d+)/.exec(info)[1]) > 20;
    } catch {
      return false; // gone meanwhile
    }
  });
}

before(async () => {
  app = await App.start();
  await app.openSample();
  input = await NativeInput.attach(app);
});

after(async () => {
  await app?.stop();
});

describe('tooltips', () => {
  test("a menu's button shows none over its open menu", async () => {
    const button = 'button[aria-label="Save & export"]';
    const at = await input.centre(button);
    input.move(at.x - 2, at.y);
    input.move(at.x, at.y);
    await until(tooltipShown, 'the tooltip of the resting pointer');
    xdotool('click', 1);
    await until(() => page(`return !!document.querySelector('[role=menu]')`), 'the menu');
    assert.equal(await page(`return document.querySelector(arguments[0]).hasAttribute('title')`, [button]), false);
    // The hand on the mouse: the pointer trembles on the button. GTK would show the tooltip again
    // after its delay (half a second) if the button still had one; give it four times that.
    for (let i = 1; i <= 6; i++) {
      input.move(at.x + (i % 2), at.y + (i % 3));
      await sleep(100);
    }
    const deadline = Date.now() + 2000;
    while (Date.now() < deadline) {
      assert.equal(tooltipShown(), false, 'no tooltip over the open menu');
      await sleep(100);
    }
    // Closed again, the button has its tooltip back.
    xdotool('key', 'Escape');
    await until(() => page(`return !document.querySelector('[role=menu]')`), 'the menu to close');
    assert.equal(await page(`return document.querySelector(arguments[0]).title`, [button]), 'Save & export');
  });
});
