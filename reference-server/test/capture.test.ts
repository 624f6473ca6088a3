// Phone capture against a real server: a code's whole life, the phone page, the limits.
import assert from 'node:assert/strict'
import type { AddressInfo } from 'node:net'
import { after, before, describe, test } from 'node:test'
import { deflateSync } from 'node:zlib'
import { openDatabase } from '../src/db.ts'
import { createCloudServer } from '../src/server.ts'
import { tempFolder } from './helpers.ts'

/** A real PNG of width × height transparent pixels. */
function png(width: number, height: number): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    return c >>> 0
  })
  const crc = (bytes: Buffer) => {
    let c = 0xffffffff
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
    return (c ^ 0xffffffff) >>> 0
  }
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data])
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    body.copy(out, 4)
    out.writeUInt32BE(crc(body), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 6, 0, 0, 0], 8)
  const rows = Buffer.alloc(height * (1 + width * 4))
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

describe('phone capture', () => {
  const folder = tempFolder()
  const clock = { now: Date.now() }
  const db = openDatabase(folder.path + '/cloud.sqlite')
  const server = createCloudServer({ db, capture: { now: () => clock.now, maxCodes: 5, maxPictureBytes: 64 * 1024 }, log: () => {} })
  let base = ''

  before(async () => {
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  })
  after(async () => {
    server.closeAllConnections()
    await new Promise((resolve) => server.close(resolve))
    db.close()
    folder.remove()
  })

  const create = async (lang = 'he') => {
    const answer = await fetch(base + '/api/capture', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ lang }) })
    assert.equal(answer.status, 201)
    const code = (await answer.json()) as { id: string; poll_key: string; url: string; expires_in: number }
    return { ...code, phoneKey: new URL(code.url).hash.slice(1) }
  }
  const poll = (code: { id: string; poll_key: string }, key = code.poll_key) =>
    fetch(`${base}/api/capture/${code.id}`, { headers: { Authorization: 'Bearer ' + key } })
  const send = (phoneKey: string, body: Buffer, type = 'image/png') =>
    fetch(base + '/api/capture/phone/picture', { method: 'POST', headers: { Authorization: 'Bearer ' + phoneKey, 'Content-Type': type }, body: new Uint8Array(body) })

  test('a code: created, opened by the phone, waiting, sent, delivered once, then gone', async () => {
    const code = await create('en')
    assert.equal(code.expires_in, 600)
    assert.match(code.url, new RegExp(`^${base}/capture#[A-Za-z0-9_-]{32}$`))
    for (const secret of [code.id, code.poll_key, code.phoneKey]) assert.ok(Buffer.from(secret, 'base64url').length >= 16, 'at least 128 random bits')
    assert.equal(new Set([code.id, code.poll_key, code.phoneKey]).size, 3)

    const page = await fetch(base + '/capture')
    assert.equal(page.status, 200)
    assert.match(page.headers.get('content-type')!, /^text\/html/)
    assert.match(page.headers.get('content-security-policy')!, /script-src 'sha256-/)
    assert.match(await page.text(), /<canvas id="pad"/)

    const phone = await fetch(base + '/api/capture/phone', { headers: { Authorization: 'Bearer ' + code.phoneKey } })
    assert.deepEqual(await phone.json(), { lang: 'en', expires_in: 600 })

    assert.deepEqual(await (await poll(code)).json(), { status: 'waiting' })
    assert.equal((await poll(code, code.phoneKey)).status, 410, 'only the poll key reads the code')

    const picture = png(300, 120)
    assert.equal((await send(code.phoneKey, picture)).status, 204)
    assert.equal((await send(code.phoneKey, picture)).status, 410, 'one picture per code')

    const ready = (await (await poll(code)).json()) as { status: string; image: string }
    assert.equal(ready.status, 'ready')
    assert.deepEqual(Buffer.from(ready.image.replace('data:image/png;base64,', ''), 'base64'), picture)
    assert.equal((await poll(code)).status, 410, 'the picture is deleted once delivered')
    assert.equal((await send(code.phoneKey, picture)).status, 410)
  })

  test('expiry, cancel and unknown codes', async () => {
    const lapsing = await create()
    const cancelled = await create()
    clock.now += 600_000
    assert.equal((await poll(lapsing)).status, 410)
    assert.equal((await send(cancelled.phoneKey, png(10, 10))).status, 410, 'the phone cannot send to a lapsed code')
    clock.now -= 600_000

    const live = await create()
    const cancel = await fetch(`${base}/api/capture/${live.id}`, { method: 'DELETE', headers: { Authorization: 'Bearer ' + live.poll_key } })
    assert.equal(cancel.status, 204)
    assert.equal((await poll(live)).status, 410)
    assert.equal((await send(live.phoneKey, png(10, 10))).status, 410)
    assert.equal((await poll({ id: 'unknown', poll_key: 'x' })).status, 410)
  })

  test('the phone may send only a PNG of bounded size', async () => {
    const code = await create()
    const cases: [string, Buffer, string, number][] = [
      ['a JPEG', Buffer.from([0xff, 0xd8, 0xff, 0xe0, ...new Array(40).fill(0)]), 'image/jpeg', 415],
      ['JPEG bytes called PNG', Buffer.from([0xff, 0xd8, 0xff, 0xe0, ...new Array(40).fill(0)]), 'image/png', 400],
      ['a PNG wider than the limit', png(5000, 1), 'image/png', 400],
      ['a body over the cap', Buffer.concat([png(10, 10), Buffer.alloc(70 * 1024)]), 'image/png', 413],
    ]
    for (const [name, body, type, status] of cases) assert.equal((await send(code.phoneKey, body, type)).status, status, name)
    assert.deepEqual(await (await poll(code)).json(), { status: 'waiting' }, 'refused pictures leave the code waiting')
  })

  test('codes held at once are bounded', async () => {
    clock.now += 600_000 // every earlier code lapses
    for (let i = 0; i < 5; i++) await create()
    const refused = await fetch(base + '/api/capture', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"lang":"en"}' })
    assert.equal(refused.status, 429)
  })
})
