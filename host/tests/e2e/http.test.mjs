// The host's HTTP service through the interface's platform adapter in the real app (WebKitGTK),
// against a local server: streaming, abort, the allow-list, answers without a body.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startServer } from '../http/test_server.mjs';
import { App } from './driver.mjs';

let server;
let app;
let base;

async function serverSays(path) {
  return (await fetch(`${base}${path}`)).text();
}

async function waitForServer(path, expected) {
  const deadline = Date.now() + 30000;
  while ((await serverSays(path)) !== expected) {
    if (Date.now() > deadline) throw new Error(`${path} never answered ${expected}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  server = await startServer();
  base = `http://127.0.0.1:${server.port}`;
  app = await App.start();
  await app.executeAsync(`
    const deadline = Date.now() + 15000;
    while (!window.__NIBORA_PLATFORM__ && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    if (!window.__NIBORA_PLATFORM__) throw new Error('no platform adapter');
  `);
});

after(async () => {
  await app?.stop();
  server?.close();
});

describe('fetch through the host', () => {
  test('sends method, headers and body; answers a standard Response', async () => {
    const seen = await app.executeAsync(
      `const [base] = input;
      const response = await window.__NIBORA_PLATFORM__.fetch(base + '/redirect?code=307&to=/echo', {
        method: 'POST',
        headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json', 'X-Lang': 'he' },
        body: JSON.stringify({ name: 'דנה' }),
      });
      return {
        ok: response.ok, status: response.status, statusText: response.statusText, url: response.url,
        redirected: response.redirected, type: response.headers.get('content-type'), echo: await response.json(),
      };`,
      [base],
    );
    assert.equal(seen.status, 200);
    assert.equal(seen.ok, true);
    assert.equal(seen.statusText, 'OK');
    assert.equal(seen.url, `${base}/echo`);
    assert.equal(seen.redirected, true);
    assert.equal(seen.type, 'application/json');
    assert.equal(seen.echo.method, 'POST');
    assert.equal(seen.echo.headers.authorization, 'Bearer t');
    assert.equal(seen.echo.headers['x-lang'], 'he');
    assert.deepEqual(JSON.parse(seen.echo.body), { name: 'דנה' });
  });

  test('uploads form data with its file', async () => {
    const echo = await app.executeAsync(
      `const [base] = input;
      const form = new FormData();
      form.append('file', new Blob([new Uint8Array([37, 80, 68, 70])], { type: 'application/pdf' }), 'חוזה.pdf');
      form.append('title', 'חוזה');
      const response = await window.__NIBORA_PLATFORM__.fetch(base + '/echo', { method: 'POST', body: form });
      return await response.json();`,
      [base],
    );
    assert.match(echo.headers['content-type'], /^multipart\/form-data; boundary=/);
    assert.match(echo.body, /filename="חוזה\.pdf"\r\nContent-Type: application\/pdf\r\n\r\n%PDF\r\n/);
    assert.match(echo.body, /name="title"\r\n\r\nחוזה\r\n/);
  });

  test('the first chunk reaches the page before the server sends the last', async () => {
    const first = await app.executeAsync(
      `const [base] = input;
      const response = await window.__NIBORA_PLATFORM__.fetch(base + '/gate?id=page-stream');
      window.__reader = response.body.getReader();
      const { value } = await window.__reader.read();
      return new TextDecoder().decode(value);`,
      [base],
    );
    assert.equal(first, 'first-chunk;');
    assert.equal(await serverSays('/open?id=page-stream'), 'opened');
    const rest = await app.executeAsync(`
      let text = '';
      for (;;) {
        const { done, value } = await window.__reader.read();
        if (done) return text;
        text += new TextDecoder().decode(value);
      }`);
    assert.equal(rest, 'last-chunk');
  });

  test('abort cancels the body and the connection, and before the head the request', async () => {
    const midBody = await app.executeAsync(
      `const [base] = input;
      const controller = new AbortController();
      const response = await window.__NIBORA_PLATFORM__.fetch(base + '/gate?id=page-abort', { signal: controller.signal });
      const reader = response.body.getReader();
      await reader.read();
      controller.abort();
      try { await reader.read(); return 'read on'; } catch (e) { return e.name + ': ' + e.message; }`,
      [base],
    );
    assert.equal(midBody, 'AbortError: Request cancelled');
    await waitForServer('/closed?id=page-abort', 'closed');

    await app.executeAsync(
      `const [base] = input;
      window.__hang = new AbortController();
      window.__hung = window.__NIBORA_PLATFORM__.fetch(base + '/hang?id=page-hang', { signal: window.__hang.signal })
        .then(() => 'answered', (e) => e.name + ': ' + e.message);`,
      [base],
    );
    await waitForServer('/arrived?id=page-hang', 'yes');
    const beforeHead = await app.executeAsync(`window.__hang.abort(); return await window.__hung;`);
    assert.equal(beforeHead, 'AbortError: Request cancelled');
    await waitForServer('/closed?id=page-hang', 'closed');
  });

  test('refuses addresses outside the list; no body for 204 and 304', async () => {
    const seen = await app.executeAsync(
      `const [base, other] = input;
      const platform = window.__NIBORA_PLATFORM__;
      const refused = await platform.fetch(other + '/echo').then(() => 'answered', (e) => e.name + ': ' + e.message);
      const statuses = [];
      for (const code of [204, 205, 304]) {
        const r = await platform.fetch(base + '/status?code=' + code);
        statuses.push([r.status, r.body === null, (await r.text()).length]);
      }
      return { refused, statuses };`,
      [base, `http://127.0.0.2:${server.otherPort}`],
    );
    assert.match(seen.refused, /^TypeError: This address is not allowed: http:\/\/127\.0\.0\.2/);
    assert.deepEqual(seen.statuses, [
      [204, true, 0],
      [205, true, 0],
      [304, true, 0],
    ]);
    assert.equal(JSON.parse(await serverSays('/connections')).other, 0);
  });
});
