// The update feed of the reference server: the newest signed package of a folder, and its download.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import type { AddressInfo } from 'node:net'
import { openDatabase } from '../src/db.ts'
import { createCloudServer } from '../src/server.ts'
import { tempFolder } from './helpers.ts'

const folder = tempFolder()
let url = ''
let server: ReturnType<typeof createCloudServer>

before(async () => {
  for (const [name, bytes] of [
    ['nibora-0.1.15-linux-x86_64.tar.gz', 'old'], ['nibora-0.1.15-linux-x86_64.tar.gz.minisig', 'sig-old'],
    ['nibora-0.10.0-linux-x86_64.tar.gz', 'new'], ['nibora-0.10.0-linux-x86_64.tar.gz.minisig', 'sig-new'],
    ['nibora-0.10.0-linux-x86_64.tar.gz.notes', 'Faster\n'],
    ['nibora-0.11.0-linux-x86_64.tar.gz', 'unsigned'],
  ]) writeFileSync(join(folder.path, name), bytes)
  server = createCloudServer({ db: openDatabase(join(folder.path, 'db.sqlite')), updates: { folder: folder.path }, log: () => {} })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
after(() => {
  server.closeAllConnections()
  server.close()
  folder.remove()
})

test('the feed offers the newest signed package, with its signature and notes', async () => {
  const feed = await (await fetch(`${url}/updates/linux-x86_64/latest.json`)).json()
  assert.equal(feed.version, '0.10.0')
  assert.equal(feed.notes, 'Faster')
  assert.ok(!Number.isNaN(Date.parse(feed.pub_date)))
  const entry = feed.platforms['linux-x86_64']
  assert.equal(Buffer.from(entry.signature, 'base64').toString(), 'sig-new')
  const download = await fetch(entry.url.replace(/^https:\/\/[^/]+/, url))
  assert.equal(download.headers.get('content-length'), '3')
  assert.equal(await download.text(), 'new')
})

test('other platforms and other files are not found', async () => {
  for (const path of ['/updates/windows-x86_64/latest.json', '/updates/files/db.sqlite', '/updates/files/..%2Fdb.sqlite']) {
    assert.equal((await fetch(url + path)).status, 404, path)
  }
})
