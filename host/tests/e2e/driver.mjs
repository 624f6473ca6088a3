// A minimal WebDriver client for the real app: starts WebKitWebDriver with a private home
// folder, opens a session on the nibora binary in automation mode, and runs scripts in the page.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const binary = process.env.NIBORA_BINARY ?? new URL('../../../build/nibora', import.meta.url).pathname;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// How long a state may take to arrive before a test gives up: generous, because the machine may be
// busy; tests never wait a fixed time, they wait for states and this only bounds the wait.
export const patience = 90000;

export async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch {
      // not ready yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Polls `check` until it gives a truthy value, which it returns; an error from `check` ends the wait
 * at once. `timeoutMs` only bounds the wait.
 */
export async function until(check, what, timeoutMs = patience) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Removes a folder the app used. Its helper processes may still be writing their caches for a while
 * after it quits (longer on a busy machine), so this waits until the folder stays removed.
 */
export async function removeFolder(path) {
  await waitFor(
    () => {
      try {
        rmSync(path, { recursive: true, force: true });
        return true;
      } catch {
        return false;
      }
    },
    patience,
    `removing ${path}`,
  );
}

export class App {
  // env: extra environment for the app (e.g. NIBORA_TEST_SAVE_PATH); args: its command line;
  // program: another executable than the one under test (the self-update test's builds);
  // home: the home folder of an earlier run (see `kill`), so that this run finds its profile.
  static async start({ env = {}, args = [], program = binary, home = null } = {}) {
    home ??= mkdtempSync(join(tmpdir(), 'nibora-e2e-'));
    mkdirSync(join(home, 'data'), { recursive: true });
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        GTK_A11Y: 'none',
        ...env,
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let driverLog = '';
    driver.stderr.on('data', (d) => (driverLog += d));
    const app = new App(home, port, driver);
    try {
      await waitFor(async () => (await fetch(`${app.base}/status`)).ok, patience, 'WebKitWebDriver');
      const created = await app.call('POST', '/session', {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] } },
        },
      });
      app.session = created.sessionId;
      await waitFor(() => app.execute('return document.readyState === "complete"'), patience, 'the page to load');
    } catch (error) {
      await app.stop();
      throw new Error(`${error.message}\n${driverLog}`);
    }
    return app;
  }

  constructor(home, port, driver) {
    this.home = home;
    this.dataDir = join(home, 'data', 'ai.nibora.desktop');
    this.base = `http://127.0.0.1:${port}`;
    this.driver = driver;
    this.session = null;
  }

  async call(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
    return json.value ?? json;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  execute(script, args = []) {
    return this.call('POST', this.s('/execute/sync'), { script, args });
  }

  /**
   * Waits until the page script `script` returns something truthy, and returns that. `args` are the
   * script's `arguments`; `what` names the state in the error, which also tells what the window shows.
   * A script that throws (its element not there yet, a page being replaced) counts as not yet.
   */
  async until(script, { args = [], what = script, timeoutMs = patience } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let failure = '';
      try {
        const value = await this.execute(script, args);
        if (value) return value;
      } catch (error) {
        failure = ` (${error.message})`;
      }
      if (Date.now() > deadline) {
        const shown = await this.execute(`return document.body?.innerText.slice(0, 600) ?? '';`).catch(() => '?');
        throw new Error(`timed out waiting for ${what}${failure}; the window shows: ${shown}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /**
   * Reloads the interface and waits for the fresh page, which shows `ready` (the old page is marked,
   * so that it is never taken for the new one). First `clear` empties the local storage, `lang` sets
   * the language ('he' or 'en'; null keeps it) and `storage` sets more local-storage items.
   */
  async reload({ clear = true, lang = 'en', storage = {}, ready = '.home-dropzone' } = {}) {
    await this.execute(
      `const [clear, lang, storage] = arguments;
       if (clear) localStorage.clear();
       if (lang) localStorage.setItem('nibora.lang', lang);
       for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
       window.__beforeReload = true;
       location.reload();
       return true;`,
      [clear, lang, storage],
    );
    await this.until(`return !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector(arguments[0]);`, {
      args: [ready],
      what: 'the reloaded page',
    });
  }

  // Elements by selector and text: `text` null for any, a string for the exact trimmed text, a RegExp
  // to match it. Only shown elements count.
  static #shown = `const [selector, text] = arguments;
    const matches = (el) => text === null || (typeof text === 'string' ? el.textContent.trim() === text : new RegExp(text.source, text.flags).test(el.textContent.trim()));
    const shown = [...document.querySelectorAll(selector)].filter((el) => el.getClientRects().length > 0 && matches(el));`;

  static #textArg = (text) => (text instanceof RegExp ? { source: text.source, flags: text.flags } : text);

  /** Waits until an element matching `selector` (and `text`) is shown. */
  visible(selector, text = null) {
    return this.until(`${App.#shown} return shown.length > 0;`, { args: [selector, App.#textArg(text)], what: `${selector} ${text ?? ''}` });
  }

  /** Waits until no element matches `selector`. */
  gone(selector) {
    return this.until(`return !document.querySelector(arguments[0]);`, { args: [selector], what: `no ${selector}` });
  }

  /** Clicks the first shown element matching `selector` (and `text`) once there is one, from the page. */
  click(selector, text = null) {
    return this.until(`${App.#shown} shown[0]?.click(); return shown.length > 0;`, { args: [selector, App.#textArg(text)], what: `${selector} ${text ?? ''}` });
  }

  /**
   * Clicks, from the page and at once, the first element matching `selector` whose text includes
   * `text` or whose accessible label is `text` (null: any); fails when there is none.
   */
  clickNow(selector, text = null) {
    return this.execute(
      `const [selector, text] = arguments;
       const el = [...document.querySelectorAll(selector)].find(
         (e) => text === null || e.textContent.includes(text) || e.getAttribute('aria-label') === text);
       if (!el) throw new Error('no ' + selector + ' ' + (text ?? ''));
       el.click(); return true;`,
      [selector, text],
    );
  }

  /** A fresh page in `lang` with the sample document open (from the home screen's sample link). */
  async openSample(lang = 'en') {
    await this.reload({ lang, ready: '.home-sample' });
    await this.clickNow('.home-sample');
    await this.until(`return document.querySelectorAll('.page canvas').length > 0`, { what: 'the sample document' });
  }

  /**
   * Fills a field the way typing does for React (this WebDriver has no key input for the app's
   * view): the native value setter, then an input event.
   */
  async type(selector, text) {
    await this.visible(selector);
    await this.execute(
      `const [selector, text] = arguments;
       const field = document.querySelector(selector);
       field.focus();
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
       field.dispatchEvent(new Event('input', { bubbles: true }));
       return true;`,
      [selector, text],
    );
  }

  // `script` is the body of an async function; its result is returned.
  executeAsync(script, args = []) {
    return this.call('POST', this.s('/execute/async'), {
      script: `const done = arguments[arguments.length - 1];
        (async (...input) => { ${script} })(...Array.from(arguments).slice(0, -1))
          .then(done, (e) => done({ thrown: String(e && e.message || e) }));`,
      args,
    });
  }

  // Calls a command through the real channel from the page; returns {status, text, base64?}.
  command(name, args, { raw, headers } = {}) {
    return this.executeAsync(
      `const [name, args, raw, headers] = input;
       const init = { method: 'POST', headers: { 'content-type': 'application/json', ...(headers ?? {}) },
                      body: JSON.stringify(args ?? {}) };
       if (raw !== null) {
         init.body = Uint8Array.from(atob(raw), (c) => c.charCodeAt(0));
         init.headers['content-type'] = 'application/octet-stream';
       }
       const response = await fetch('ipc://localhost/' + name, init);
       const type = response.headers.get('content-type') ?? '';
       if (type.startsWith('application/octet-stream')) {
         const bytes = new Uint8Array(await response.arrayBuffer());
         let binary = '';
         for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
         return { status: response.status, base64: btoa(binary) };
       }
       return { status: response.status, text: await response.text() };`,
      [name, args ?? {}, raw ?? null, headers ?? {}],
    );
  }

  async screenshot() {
    return Buffer.from(await this.call('GET', this.s('/screenshot')), 'base64');
  }

  // Ends the app as a crash or the system would, with SIGKILL to the app and its helper processes at
  // once, and leaves its home folder for a later `App.start({ home })`, which must then `stop()`.
  async kill() {
    const below = (pid) => {
      const children = [];
      for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
          if (Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${entry}/status`, 'utf8'))?.[1]) === pid) children.push(Number(entry));
        } catch {
          // ended meanwhile
        }
      }
      return children.flatMap((child) => [child, ...below(child)]);
    };
    const processes = below(this.driver.pid);
    if (!processes.length) throw new Error('the app is not running');
    for (const pid of processes) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
    this.session = null;
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
  }

  async stop() {
    if (this.session) {
      await this.call('DELETE', this.s('')).catch(() => {});
      this.session = null;
    }
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    await removeFolder(this.home);
  }
}
