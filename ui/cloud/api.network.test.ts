// @vitest-environment node
// The API client against misbehaving servers on 127.0.0.1: every failure becomes a clear error, nothing hangs.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, expect, test } from 'vitest'
import { createApiClient, JSON_LIMIT } from './api'
import { cloudErrorText } from './cloudError'

let server: Server
let base = ''
const stats = { bigBodySent: 0, bigBodyClosed: false }

const routes: Record<string, (request: IncomingMessage, response: ServerResponse) => void> = {
  '/api/v1/not-json': (_, res) => res.writeHead(200, { 'content-type': 'application/json' }).end('<html>login portal</html>'),
  '/api/v1/html-500': (_, res) => res.writeHead(500, { 'content-type': 'text/html' }).end('<!doctype html><h1>Internal Server Error</h1>'),
  '/api/v1/truncated': (_, res) => {
    res.writeHead(200, { 'content-type': 'application/json', 'content-length': '100' })
    res.write('{"user":')
    setTimeout(() => res.socket?.destroy(), 20)
  },
  '/api/v1/reset': (req) => req.socket.destroy(),
  '/api/v1/stall': () => {},
  '/api/v1/stall-body': (_, res) => {
    res.writeHead(200, { 'content-type': 'application/json' })
    res.write('{"a":')
  },
  '/api/v1/loop': (_, res) => res.writeHead(302, { location: '/api/v1/loop' }).end(),
  // 200 MB of JSON text, sent without a length, as fast as the client reads it.
  '/api/v1/huge': (_, res) => {
    res.writeHead(200, { 'content-type': 'application/json' })
    const chunk = Buffer.alloc(1024 * 1024, 0x20)
    let sent = 0
    const pump = () => {
      while (sent < 200) {
        sent++
        stats.bigBodySent = sent
        if (!res.write(chunk)) return void res.once('drain', pump)
      }
      res.end()
    }
    res.on('close', () => (stats.bigBodyClosed = true))
    pump()
  },
  '/api/v1/ok': (_, res) => res.writeHead(200, { 'content-type': 'application/json' }).end('{"fine":true}'),
}

beforeAll(async () => {
  server = createServer((request, response) => routes[new URL(request.url!, 'http://x').pathname]?.(request, response))
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
afterAll(async () => {
  server.closeAllConnections()
  await new Promise((resolve) => server.close(resolve))
})

const api = () => createApiClient({ fetch: (input, init) => fetch(input, init), server: () => base, lang: () => 'en' })

// Stalls get a short time-out (standing in for the minutes a user would wait); the rest a generous one,
// so that a busy machine cannot turn them into time-outs.
test.each([
  ['a 200 that is not JSON', '/not-json', 30_000, 'Something went wrong — try again'],
  ['a 500 with an HTML page', '/html-500', 30_000, 'Something went wrong — try again'],
  ['a truncated body', '/truncated', 30_000, "Can't reach the Nibora server"],
  ['a reset connection', '/reset', 30_000, "Can't reach the Nibora server"],
  ['a redirect loop', '/loop', 30_000, "Can't reach the Nibora server"],
  ['a server that never answers', '/stall', 300, "The server didn't answer in time"],
  ['a server that stops in the middle of the answer', '/stall-body', 300, "The server didn't answer in time"],
])('%s gives the cloud error text, and the next request works', async (_, path, timeoutMs, text) => {
  const client = api()
  const error = await client.getJson(path, undefined, { timeoutMs }).catch((e: unknown) => e)
  expect(cloudErrorText(error).en).toBe(text)
  expect(await client.getJson('/ok')).toEqual({ fine: true })
})

test('a 200 MB answer where JSON was expected is refused at the cap, without reading it all', async () => {
  const before = process.memoryUsage().arrayBuffers
  const error = await api().getJson('/huge').catch((e: unknown) => e)
  expect((error as Error).message).toMatch(/larger than/)
  expect(cloudErrorText(error).en).toBe('Something went wrong — try again')
  await expect.poll(() => stats.bigBodyClosed).toBe(true)
  // The connection was dropped long before the server got its 200 MB out.
  expect(stats.bigBodySent).toBeLessThan(200)
  expect(process.memoryUsage().arrayBuffers - before).toBeLessThan(JSON_LIMIT * 3)
})
