// The Type tab of the signature dialog in the desktop app: each style's preview shows the whole
// name (smaller when it is long), and in Hebrew the three styles are three different faces.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { App, until } from './driver.mjs';

let app;
const page = (script, args = []) => app.execute(script, args);
const click = (selector, text) =>
  page(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
     if (!el) throw new Error('no ' + arguments[0] + ' ' + arguments[1]);
     el.click(); return true;`,
    [selector, text],
  );

async function openTypeTab(lang) {
  const t = lang === 'he'
    ? { sign: 'חתימה', myself: 'לחתום בעצמי', newSignature: 'חתימה חדשה', type: 'הקלדה', name: 'השם שלכם' }
    : { sign: 'Sign', myself: 'Sign it myself', newSignature: 'New signature', type: 'Type', name: 'Your name' };
  await app.openSample(lang);
  await click('.toolbar button', t.sign);
  await until(() => page(`return !!document.querySelector('[role=menuitem]')`), 'the sign menu');
  await click('[role=menuitem]', t.myself);
  await until(() => page(`return [...document.querySelectorAll('button')].some((b) => b.textContent.includes(arguments[0]))`, [t.newSignature]), 'the signing panel');
  await click('button', t.newSignature);
  await until(() => page(`return !!document.querySelector('[role=dialog] [role=tab]')`), 'the dialog');
  // The dialog settles on its Draw tab as it opens: the Type tab is chosen until its field shows.
  await until(() => page(
    `const field = document.querySelector('[role=dialog] input[placeholder="' + arguments[0] + '"]');
     if (!field) [...document.querySelectorAll('[role=dialog] [role=tab]')].find((t) => t.textContent.includes(arguments[1]))?.click();
     return !!field;`, [t.name, t.type]), 'the name field').catch(async (e) => {
    throw new Error(`${e.message}: ${await page(`return document.querySelector('[role=dialog]')?.outerHTML.slice(0, 3000)`)}`);
  });
  return t;
}

async function typeName(placeholder, name) {
  await page(
    `const field = document.querySelector('[role=dialog] input[placeholder="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[1]);
     field.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [placeholder, name],
  );
  await page(`return document.fonts.ready.then(() => true)`);
}

// Each preview: its text, whether the whole line fits inside the button, and its font size.
const previews = () =>
  page(`return [...document.querySelectorAll('.signature-font')].map((button) => {
    const line = button.querySelector('.fit-text');
    const style = getComputedStyle(button);
    const room = button.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { text: line.textContent, fits: line.getBoundingClientRect().width <= room + 0.5, size: parseFloat(getComputedStyle(line).fontSize) };
  })`);

before(async () => {
  app = await App.start();
});

after(async () => {
  await app?.stop();
});

describe('typed signature styles', () => {
  test('show ordinary and long names whole, smaller only when needed (English)', async () => {
    const t = await openTypeTab('en');
    for (const [name, shrinks] of [['Jo', false], ['John Smith', null], ['Alexandra Montgomery-Smith', true]]) {
      await typeName(t.name, name);
      const shown = await until(async () => {
        const p = await previews();
        return p.every((x) => x.text === name && x.fits) && p;
      }, `"${name}" to show whole`, 30000).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await previews())}`);
      });
      if (shrinks === false) assert.ok(shown.every((x) => x.size === 30), JSON.stringify(shown));
      if (shrinks === true) assert.ok(shown.every((x) => x.size < 30), JSON.stringify(shown));
    }
  });

  test('show a Hebrew name whole, in three different faces', async () => {
    const t = await openTypeTab('he');
    const name = 'ישראל ישראלי';
    await typeName(t.name, name);
    await until(async () => (await previews()).every((x) => x.text === name && x.fits), 'the name to show whole');
    // Each style's font, as WebKit draws the name with it once its faces have loaded.
    const drawn = await app.executeAsync(
      `const [name] = input;
       const fonts = [...document.querySelectorAll('.signature-font')].map((b) => {
         const s = getComputedStyle(b);
         return s.fontWeight + ' 40px ' + s.fontFamily;
       });
       await Promise.all(fonts.map((f) => document.fonts.load(f, name)));
       return fonts.map((font) => {
         const canvas = document.createElement('canvas');
         canvas.width = 400;
         canvas.height = 80;
         const c = canvas.getContext('2d');
         c.font = font;
         c.direction = 'rtl';
         c.textAlign = 'right';
         c.fillText(name, 390, 56);
         return canvas.toDataURL();
       });`,
      [name],
    );
    assert.equal(drawn.length, 3);
    assert.equal(new Set(drawn).size, 3, 'the three styles draw Hebrew with three different faces');
  });
});
