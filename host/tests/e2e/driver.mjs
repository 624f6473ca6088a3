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
