// Tooltips of the desktop app under a real pointer and real keys. The interface draws its own
// tooltips, which go with their controls: none stays over an open menu, and none is left behind
// when the screen under a resting pointer changes. The engine's own tooltip windows (from `title`)
// never show.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';
import { RealInput, xdotool } from './input.mjs';

let app;
let input;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const page = (script, args = []) => app.execute(script, args);
const shownTooltips = () => page(`return [...document.querySelectorAll('[role=tooltip]')].map((t) => t.textContent)`);

// GTK draws the engine's tooltips as small override-redirect windows of their own.
function engineTooltipShown() {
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

// Rests the pointer on a control the way a hand does: it arrives from beside it, then keeps still.
async function restOn(selector) {
  const at = await input.pointOf(selector);
  input.move({ x: at.x - 2, y: at.y });
  input.move(at);
  return at;
}

// A tooltip shows after the pointer rests half a second; this watches four times as long that
// none shows (and the engine's none either).
async function noTooltipFor(what) {
  const deadline = Date.now() + 2000;
  while (Date.now() < deadline) {
    assert.deepEqual(await shownTooltips(), [], what);
    assert.equal(engineTooltipShown(), false, `${what}: no engine tooltip`);
    await sleep(100);
  }
}

before(async () => {
  app = await App.start();
  await app.openSample();
  input = await RealInput.attach(app);
});

after(async () => {
  await app?.stop();
});

describe('tooltips', () => {
  test("a menu's button shows none over its open menu", async () => {
    const button = 'button[aria-label="Save & export"]';
    const at = await restOn(button);
    await until(async () => (await shownTooltips()).join() === 'Save & export', 'the tooltip of the resting pointer');
    assert.equal(engineTooltipShown(), false, 'the interface draws the tooltip, not the engine');
    xdotool('click', 1);
    await until(() => page(`return !!document.querySelector('[role=menu]')`), 'the menu');
    // The hand on the mouse: the pointer trembles on the button.
    for (let i = 1; i <= 6; i++) {
      input.move({ x: at.x + (i % 2), y: at.y + (i % 3) });
      await sleep(100);
    }
    await noTooltipFor('no tooltip over the open menu');
    // Closed again, the pressed button shows its tooltip once the pointer has left it and come back.
    xdotool('key', 'Escape');
    await until(() => page(`return !document.querySelector('[role=menu]')`), 'the menu to close');
    await restOn('.toolbar-space');
    await restOn(button);
    await until(async () => (await shownTooltips()).join() === 'Save & export', 'the tooltip back after the menu closed');
  });

  for (const [lang, close] of [['en', 'Close the document'], ['he', 'סגירת המסמך']]) {
    test(`the Close button's tooltip does not stay on the home screen after the document closes by key (${lang})`, async () => {
      await app.openSample(lang);
      const button = `button[aria-label="${close}"]`;
      await restOn(button);
      await until(async () => (await shownTooltips()).join() === close, 'the Close tooltip');
      // Below the button, inside the window.
      const [control, tip, width] = await page(`const r = (el) => el.getBoundingClientRect().toJSON();
        return [r(document.querySelector(arguments[0])), r(document.querySelector('[role=tooltip]')), innerWidth]`, [button]);
      assert.ok(tip.top >= control.bottom && tip.left >= 0 && tip.right <= width, JSON.stringify({ control, tip, width }));
      input.key('ctrl+w');
      await app.visible('.home-sample');
      assert.equal(await page(`return !!document.querySelector(arguments[0])`, [button]), false);
      await noTooltipFor('no tooltip left on the home screen');
    });
  }
});
