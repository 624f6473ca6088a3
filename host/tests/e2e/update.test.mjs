// Self-update in the real app: a 0.1.15 build finds 0.2.0 in the reference server's feed (https with a
// certificate made here), refuses a tampered package, installs the good one over its own executable,
// restarts, and the new executable reports 0.2.0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startCloud, testCertificate } from './cloud_server.mjs';
import { App, waitFor } from './driver.mjs';
import { processesOf } from './processes.mjs';

const env = process.env;
// A text of the page; "" when the element is missing (the driver hands null back as an object).
async function pageText(app, selector) {
  const value = await app.execute(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent).join("|")`);
  return typeof value === 'string' ? value : '';
}
const buttonText = (app) => pageText(app, '.update-button');
const toasts = (app) => pageText(app, '.toast');

test('a 0.1.15 build updates itself to 0.2.0 from a signed feed', { timeout: 200_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'nibora-update-'));
  const appPath = join(work, 'app', 'nibora');
  mkdirSync(join(work, 'app'));
  mkdirSync(join(work, 'feed'));
  copyFileSync(env.NIBORA_UPDATE_OLD, appPath);
  chmodSync(appPath, 0o755);
  const tls = testCertificate(work);

  // The release artefact of 0.2.0, signed with the test key; first served with one byte changed.
  const pkg = join(work, 'feed', 'nibora-0.2.0-linux-x86_64.tar.gz');
  const good = join(work, 'good.tar.gz');
  execFileSync('sh', [env.NIBORA_PACKAGE_SCRIPT, env.NIBORA_UPDATE_NEW, good]);
  execFileSync('minisign', ['-S', '-s', env.NIBORA_UPDATE_SECRET_KEY, '-m', good, '-x', `${pkg}.minisig`, '-t', 'nibora 0.2.0'],
    { stdio: 'ignore' });
  const tampered = readFileSync(good);
  tampered[tampered.length - 20] ^= 0xff;
  writeFileSync(pkg, tampered);

  // The build looks for its feed on this port.
  const feed = await startCloud({ demo: false, port: Number(env.NIBORA_UPDATE_PORT), tls, args: ['--updates', join(work, 'feed')] });
  let app = null;
  const started = [];
  try {
    app = await App.start({ program: appPath, env: { NIBORA_TEST_CA_FILE: tls.cert } });
    // The automatic check a few seconds after start offers the update.
    const offered = await waitFor(() => buttonText(app), 60_000, 'the update button').catch(async (error) => {
      const direct = await app.command('update_check', { timeout_ms: 30000 });
      throw new Error(`${error.message}; a check now answers ${JSON.stringify(direct)}`);
    });
    assert.match(offered, /0\.2\.0/);
    assert.match(await pageText(app, '.home-version'), /Nibora 0\.1\.15/);

    // The interface starts in the language the system prefers (English under the C locale).
    const lang = await app.execute('return document.documentElement.lang');
    const texts = {
      he: { installFailed: 'העדכון לא הותקן', retry: 'לנסות שוב לעדכן' },
      en: { installFailed: "The update wasn't installed", retry: 'Retry the update' },
    }[lang];
    await app.execute('document.querySelector(".update-button").click()');
    await waitFor(async () => (await toasts(app)).includes(texts.installFailed), 60_000, 'the install-failed toast');
    assert.deepEqual(readFileSync(appPath), readFileSync(env.NIBORA_UPDATE_OLD), 'nothing was installed');
    assert.equal(await buttonText(app), texts.retry);

    copyFileSync(good, pkg);
    await app.execute('document.querySelector(".update-button").click()');
    const fresh = readFileSync(env.NIBORA_UPDATE_NEW);
    await waitFor(() => readFileSync(appPath).equals(fresh), 60_000, 'the new executable in place');
    // The old process gives way to one started from the new file.
    const restarted = await waitFor(() => processesOf(appPath).at(0), 60_000, 'the restarted app');
    started.push(restarted);
    await app.stop();
    app = null;

    app = await App.start({ program: appPath, env: { NIBORA_TEST_CA_FILE: tls.cert } });
    await waitFor(async () => /Nibora 0\.2\.0/.test(await pageText(app, '.home-version')),
      20_000, 'the version line of 0.2.0');
  } finally {
    if (app) await app.stop();
    for (const pid of started) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await feed.close();
    rmSync(work, { recursive: true, force: true });
  }
});
