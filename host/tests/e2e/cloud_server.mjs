// The reference cloud server (reference-server/) for end-to-end tests: a child process on 127.0.0.1
// with its own database in a temporary folder.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const serverFolder = new URL('../../../reference-server/', import.meta.url).pathname;

/**
 * Starts the reference server and resolves once it listens.
 *
 * `demo` (default true) seeds the demo organisations, accounts (password "nibora-demo") and
 * documents; `args` are more command-line arguments of the server (e.g. ['--cors-origin', url]);
 * `port` (default: any free one) is where it listens; `tls` ({ cert, key }: file paths, such as
 * `testCertificate` makes) serves https instead of http.
 *
 * Resolves to `cloud`:
 * - `cloud.url`: its address, `http://127.0.0.1:<port>` (`https://` with `tls`);
 * - `cloud.secret`: the second-factor secret of the demo account avi@demo.nibora.test (demo only);
 * - `cloud.lines`: every line it printed so far (one a request: method, path, status);
 * - `cloud.stop()`: ends the process, keeping the database; `cloud.start()` starts it again on the
 *   same port and database (a server that is down, then back);
 * - `cloud.close()`: stops it and removes its database; call it when the tests are done.
 */
export async function startCloud({ demo = true, args = [], port = 0, tls = null } = {}) {
  const data = mkdtempSync(join(tmpdir(), 'nibora-cloud-e2e-'));
  let child = null;
  const cloud = {
    url: '',
    port,
    secret: '',
    lines: [],
    async start() {
      const command = ['--import', 'tsx', 'src/main.ts', ...(demo ? ['--demo'] : []), '--db', join(data, 'cloud.sqlite'),
        ...(tls ? ['--tls-cert', tls.cert, '--tls-key', tls.key] : [])];
      child = spawn(process.execPath, [...command, '--port', String(cloud.port), ...args], {
        cwd: serverFolder,
        stdio: ['ignore', 'pipe', 'inherit'],
      });
      const started = child;
      await new Promise((resolve, reject) => {
        let buffer = '';
        started.stdout.on('data', (chunk) => {
          buffer += chunk;
          const lines = buffer.split('\n');
          buffer = lines.pop();
          for (const line of lines) {
            cloud.lines.push(line);
            const address = /listening on (https?:\/\/\S+)/.exec(line);
            if (address) {
              cloud.url = address[1];
              cloud.port = Number(new URL(cloud.url).port);
            }
            const secret = /secret=([A-Z2-7]+)/.exec(line);
            if (secret) cloud.secret = secret[1];
            // With the demo, the secret's line is the last one always printed at start.
            if (demo ? secret : address) resolve();
          }
        });
        started.once('exit', (code) => reject(new Error(`reference server exited with ${code}`)));
      });
    },
    stop() {
      const running = child;
      return new Promise((resolve) => {
        if (!running || running.exitCode !== null) return resolve();
        running.once('exit', resolve);
        running.kill('SIGTERM');
      });
    },
    async close() {
      await cloud.stop();
      rmSync(data, { recursive: true, force: true });
    },
  };
  try {
    await cloud.start();
  } catch (error) {
    rmSync(data, { recursive: true, force: true });
    throw error;
  }
  return cloud;
}

/**
 * A self-signed certificate for 127.0.0.1 and its key, written into `folder` as cert.pem and key.pem
 * (valid for a day); the app trusts it through NIBORA_TEST_CA_FILE.
 */
export function testCertificate(folder) {
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
  { stdio: 'ignore' });
  return { cert, key };
}

/**
 * Signs the app in to `cloud` as the demo account dana@demo.nibora.test: the server set through
 * "Change server" on the home screen, then the organisation whose name matches `organisation`.
 */
export async function signInAsDana(app, cloud, organisation) {
  await app.click('.signin-footer button', /Change server/);
  await app.type('[role=dialog] input[type=url]', cloud.url);
  await app.execute(`document.querySelector('[role=dialog] input[type=url]').form.requestSubmit(); return true;`);
  await app.type('.home-aside input[type=email]', 'dana@demo.nibora.test');
  await app.type('.home-aside input[type=password]', 'nibora-demo');
  await app.click('.home-aside button[type=submit]');
  await app.click('.org-item', organisation);
}

/** A document's stored file as `cloud` has it now, fetched with the app's session token. */
export async function storedFile(app, cloud, id) {
  const token = JSON.parse((await app.command('secret_get', { key: 'session-token' })).text);
  const answer = await fetch(`${cloud.url}/api/v1/documents/${id}/file`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(answer.status, 200);
  return Buffer.from(await answer.arrayBuffer());
}
