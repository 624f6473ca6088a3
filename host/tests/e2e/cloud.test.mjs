// Signing in to the reference cloud server in the real app (WebKitGTK, the host's HTTP service, the
// session token in a real GNOME Keyring): second factor, organisations, restarts, a rejected token,
// a server that is down at start or at sign-out. Run inside a private keyring session.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { App } from './driver.mjs';

const serverFolder = new URL('../../../reference-server/', import.meta.url).pathname;
const PASSWORD = 'nibora-demo';
const DANA = 'dana@demo.nibora.test';
const AVI = 'avi@demo.nibora.test';

// ---- the reference server, restartable on the same port and database
const data = mkdtempSync(join(tmpdir(), 'nibora-cloud-e2e-'));
const cloud = { url: '', port: 0, secret: '', lines: [], child: null };

async function startCloud() {
  const child = spawn(
    process.execPath,
    ['--import', 'tsx', 'src/main.ts', '--demo', '--db', join(data, 'cloud.sqlite'), '--port', String(cloud.port)],
    { cwd: serverFolder, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  cloud.child = child;
  await new Promise((resolve, reject) => {
    let buffer = '';
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      const lines = buffer.split('\n');
      buffer = lines.pop();
      for (const line of lines) {
        cloud.lines.push(line);
        const address = /listening on (http:\/\/\S+)/.exec(line);
        if (address) {
          cloud.url = address[1];
          cloud.port = Number(new URL(cloud.url).port);
        }
        const secret = /secret=([A-Z2-7]+)/.exec(line);
        if (secret) {
          cloud.secret = secret[1];
          resolve();
        }
      }
    });
    child.once('exit', (code) => reject(new Error(`reference server exited with ${code}`)));
  });
}

function stopCloud() {
  const child = cloud.child;
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

// ---- the app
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

async function until(script, args = [], what = script) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const value = await app.execute(script, args);
    if (value) return value;
    if (Date.now() > deadline) {
      const shown = await app.execute(`return (document.querySelector('.home-aside')?.innerText ?? '') + ' | server ' + localStorage.getItem('nibora.server');`);
      throw new Error(`timed out waiting for ${what}; the cloud panel shows: ${shown}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

const visible = (selector, text = null) =>
  until(
    `const [selector, text] = arguments;
     return [...document.querySelectorAll(selector)].some((el) => el.getClientRects().length > 0 && (text === null || el.textContent.trim() === text));`,
    [selector, text],
    `${selector} ${text ?? ''}`,
  );

const gone = (selector) => until(`return !document.querySelector(arguments[0]);`, [selector], `no ${selector}`);

const click = async (selector, text = null) => {
  await visible(selector, text);
  await app.execute(
    `const [selector, text] = arguments;
     [...document.querySelectorAll(selector)].find((el) => text === null || el.textContent.trim() === text).click(); return true;`,
    [selector, text],
  );
};

// Fills a field the way typing does for React (this WebDriver has no key input for the app's view):
// the native value setter, then an input event.
async function type(selector, text) {
  await visible(selector);
  await app.execute(
    `const [selector, text] = arguments;
     const field = document.querySelector(selector);
     field.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
     field.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [selector, text],
  );
}

// Enter in a field: submits its form, as the browser's implicit submission does.
const pressEnter = (selector) =>
  app.execute(`document.querySelector(arguments[0]).form.requestSubmit(); return true;`, [selector]);

const text = (selector) => app.execute(`return document.querySelector(arguments[0])?.textContent.trim() ?? null;`, [selector]);
const storedToken = async () => JSON.parse((await app.command('secret_get', { key: 'session-token' })).text);

async function startApp() {
  app = await App.start();
  home = app.home;
  // The interface in English for readable assertions; remembered across restarts.
  await until(`return !!document.querySelector('.lang-switch');`);
  if ((await app.execute(`return document.documentElement.lang;`)) === 'he') await click('.lang-switch');
}

async function reload() {
  await app.execute(`window.__beforeReload = true; location.reload(); return true;`);
  await until(`return !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector('.home-aside');`);
}

async function signIn(email, password = PASSWORD) {
  await type('.home-aside input[type=email]', email);
  await type('.home-aside input[type=password]', password);
  await click('.home-aside button[type=submit]');
}

const avatar = '.account-avatar';

before(async () => {
  await startCloud();
  await startApp();
});

after(async () => {
  await app?.stop();
  await stopCloud();
  rmSync(data, { recursive: true, force: true });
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
  await until(`return document.querySelector('.org-switcher').selectedOptions[0].textContent === 'אדר הנדסה בע״מ';`);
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
  await stopCloud();
  try {
    await reload();
    await visible('.cloud-offline');
    assert.match(await text('.cloud-offline'), /Can't reach the Nibora server/);
    assert.equal(await storedToken(), token);
  } finally {
    await startCloud();
  }
  await click('.cloud-offline button');
  await visible(avatar);
  await gone('.cloud-offline');
});

test('sign out while the server is down', async () => {
  await stopCloud();
  try {
    await click(avatar);
    await click('[role=menuitem]', 'Sign out of Nibora');
    await visible('.home-aside input[type=email]');
    await gone(avatar);
    assert.equal(await app.execute(`return !!document.querySelector('.cloud-offline');`), false);
    assert.equal(await storedToken(), null);
  } finally {
    await startCloud();
  }
});
