// Signing in to the reference cloud server in the real app (WebKitGTK, the host's HTTP service, the
// session token in a real GNOME Keyring): second factor, organisations, restarts, a rejected token,
// a server that is down at start or at sign-out. Run inside a private keyring session.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { serverFolder, startCloud } from './cloud_server.mjs';
import { App } from './driver.mjs';

const PASSWORD = 'nibora-demo';
const DANA = 'dana@demo.nibora.test';
const AVI = 'avi@demo.nibora.test';

let cloud;
let app;
let home = '';
let lastStep = 0;

// A code the server has not seen yet (each time step's code signs in once), from the server's own TOTP.
function totp() {
  lastStep = Math.max(Math.floor(Date.now() / 30000), lastStep + 1);
  const script = `const { codeAt } = await import('./src/totp.ts'); console.log(codeAt(process.argv[1], Number(process.argv[2])))`;
  return execFileSync(process.execPath, ['--import', 'tsx', '--input-type=module', '-e', script, cloud.secret, String(lastStep)], {
    cwd: serverFolder,
    encoding: 'utf8',
  }).trim();
}

const visible = (selector, text) => app.visible(selector, text);
const gone = (selector) => app.gone(selector);
const click = (selector, text) => app.click(selector, text);
const type = (selector, text) => app.type(selector, text);

// Enter in a field: submits its form, as the browser's implicit submission does.
const pressEnter = (selector) =>
  app.execute(`document.querySelector(arguments[0]).form.requestSubmit(); return true;`, [selector]);

const text = (selector) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim() ?? null;`, [selector]);
const storedToken = async () => JSON.parse((await app.command('secret_get', { key: 'session-token' })).text);

async function startApp() {
  app = await App.start();
  home = app.home;
  // The interface in English for readable assertions; remembered across restarts.
  await app.visible('.lang-switch');
  if ((await app.execute(`return document.documentElement.lang;`)) === 'he') await click('.lang-switch');
}

// The interface starts afresh, keeping its storage.
const reload = () => app.reload({ clear: false, lang: null, ready: '.home-aside' });

async function signIn(email, password = PASSWORD) {
  await type('.home-aside input[type=email]', email);
  await type('.home-aside input[type=password]', password);
  await click('.home-aside button[type=submit]');
}

const avatar = '.account-avatar';

before(async () => {
  cloud = await startCloud();
  await startApp();
});

after(async () => {
  await app?.stop();
  await cloud?.close();
});

test('the server dialog points the app at the reference server', async () => {
  await click('.signin-footer button', 'Change server');
  await visible('[role=dialog] input[type=url]');
  await type('[role=dialog] input[type=url]', 'not a host name');
  await visible('[role=dialog] .error', 'Not a valid address');
  await type('[role=dialog] input[type=url]', cloud.url.toUpperCase().replace('HTTP://', 'http://') + '/ignored/path');
  await pressEnter('[role=dialog] input[type=url]');
  await gone('[role=dialog]');
  assert.equal(await text('.signin-server'), cloud.url.replace('http://', ''));
});

test('wrong password, then sign in, choose and switch the organisation; the token is in the keyring only', async () => {
  await signIn(DANA, 'not the password');
  await visible('.home-aside [role=alert]', 'Wrong email or password.');
  await type('.home-aside input[type=password]', PASSWORD);
  await click('.home-aside button[type=submit]');
  await visible('.org-item');
  await click('.org-item', 'NNibora Demo');
  await visible('.org-switcher');
  assert.equal(await app.execute(`return document.querySelector('.org-switcher').selectedOptions[0].textContent;`), 'Nibora Demo');
  // Choosing the other organisation in the switcher.
  await app.execute(
    `const select = document.querySelector('.org-switcher');
     const other = [...select.options].find((o) => !o.selected);
     const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     set.call(select, other.value);
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
  );
  await app.until(`return document.querySelector('.org-switcher').selectedOptions[0].textContent === 'אדר הנדסה בע״מ';`);
  assert.equal(await text(avatar), 'DL');

  const token = await storedToken();
  assert.match(token, /^[A-Za-z0-9_-]{40,}$/);
  // Nowhere in the app's files: not the log, not the web view's storage, not the cookie jar.
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const kind = statSync(path);
      if (kind.isDirectory()) walk(path);
      else if (kind.isFile()) files.push(path);
    }
  };
  walk(home);
  for (const file of files) assert.ok(!readFileSync(file).includes(token), `the token is in ${file}`);
  assert.ok(!cloud.lines.join('\n').includes(token), 'the token is in the server log');
});

// The interface starts afresh (nothing of the session in memory) and reads the token from the keyring.
// A restart of the whole process would lose the server setting: under WebDriver the web view's
// storage is WebKit's ephemeral automation session.
test('a restart of the interface stays signed in, with the token from the keyring', async () => {
  await reload();
  await visible('.org-switcher');
  assert.equal(await app.execute(`return document.querySelector('.org-switcher').selectedOptions[0].textContent;`), 'אדר הנדסה בע״מ');
});

test('a token the server rejects leaves the plain sign-in card and is removed from the keyring', async () => {
  await app.command('secret_set', { key: 'session-token', value: 'revoked-token' });
  await reload();
  await visible('.home-aside input[type=email]');
  assert.equal(await app.execute(`return !!document.querySelector('.cloud-offline');`), false);
  assert.equal(await storedToken(), null);
});

test('second factor with spaces in the code', async () => {
  await signIn(AVI);
  await visible('.home-aside input[autocomplete=one-time-code]');
  const code = totp();
  await type('.home-aside input[autocomplete=one-time-code]', ` ${code.slice(0, 3)} ${code.slice(3)} `);
  await click('.home-aside button[type=submit]');
  await visible(avatar);
  assert.equal(await text(avatar), 'אכ');
  assert.ok(await storedToken());
});

test('server down at start: offline banner, token kept; Retry signs in', async () => {
  const token = await storedToken();
  await cloud.stop();
  try {
    await reload();
    await visible('.cloud-offline');
    assert.match(await text('.cloud-offline'), /Can't reach the Nibora server/);
    assert.equal(await storedToken(), token);
  } finally {
    await cloud.start();
  }
  await click('.cloud-offline button');
  await visible(avatar);
  await gone('.cloud-offline');
});

test('sign out while the server is down', async () => {
  await cloud.stop();
  try {
    await click(avatar);
    await click('[role=menuitem]', 'Sign out of Nibora');
    await visible('.home-aside input[type=email]');
    await gone(avatar);
    assert.equal(await app.execute(`return !!document.querySelector('.cloud-offline');`), false);
    assert.equal(await storedToken(), null);
  } finally {
    await cloud.start();
  }
});
