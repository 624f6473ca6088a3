import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSignatureLibrary, type SavedSignature } from './signatureLibrary'
import { deleteSignatureDatabase } from './testing/signatureDatabase'

const png = 'data:image/png;base64,iVBORw0KGgo='


function openRaw(version?: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('nibora', version)
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains('signatures')) request.result.createObjectStore('signatures', { keyPath: 'id' })
    }
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error)
  })
}

async function writeRaw(records: SavedSignature[]) {
  const db = await openRaw(1)
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction('signatures', 'readwrite')
    for (const record of records) tx.objectStore('signatures').put(record)
    tx.oncomplete = () => resolve()
    tx.onerror = () => reject(tx.error)
  })
  db.close()
}

const record = (id: string, createdAt: number): SavedSignature => ({ id, createdAt, kind: 'signature', name: id, image: png, ratio: 3 })

// Every operation must close the connection it opened. Counted here rather than seen as a blocked
// deletion, which a page of another test file that is still closing can cause as well.
let openConnections = 0

beforeEach(async () => {
  await deleteSignatureDatabase()
  openConnections = 0
  const open = indexedDB.open.bind(indexedDB)
  vi.spyOn(indexedDB, 'open').mockImplementation((...args: Parameters<IDBFactory['open']>) => {
    const request = open(...args)
    request.addEventListener('success', () => openConnections++)
    return request
  })
  const close = IDBDatabase.prototype.close
  vi.spyOn(IDBDatabase.prototype, 'close').mockImplementation(function (this: IDBDatabase) {
    openConnections--
    close.call(this)
  })
})
afterEach(async () => {
  vi.restoreAllMocks()
  expect(openConnections, 'connections left open').toBe(0)
  await deleteSignatureDatabase()
})

describe('signature library', () => {
  it('creates the database on first run and starts empty', async () => {
    const library = createSignatureLibrary()
    await library.getState().load()
    expect(library.getState()).toMatchObject({ items: [], loaded: true })
    const db = await openRaw()
    expect(db.version).toBe(1)
    const store = db.transaction('signatures').objectStore('signatures')
    expect([store.keyPath, store.autoIncrement, store.indexNames.length]).toEqual(['id', false, 0])
    db.close()
  })

  it('lists records of an earlier run newest first and keeps new ones across a restart', async () => {
    await writeRaw([record('sig_b', 2000), record('sig_c', 3000), record('sig_a', 1000)])
    const first = createSignatureLibrary()
    await first.getState().load()
    expect(first.getState().items.map((item) => item.id)).toEqual(['sig_c', 'sig_b', 'sig_a'])

    const added = await first.getState().add('initials', 'Initials', png, 2)
    expect(added).toMatchObject({ kind: 'initials', name: 'Initials', image: png, ratio: 2 })
    expect(added.id).toMatch(/^sig_[0-9a-f]{12}$/)
    expect(first.getState().items[0]).toEqual(added)

    await first.getState().remove('sig_b')
    expect(first.getState().items.map((item) => item.id)).toEqual([added.id, 'sig_c', 'sig_a'])

    // A fresh store reads only what the database kept, as after reloading the page.
    const next = createSignatureLibrary()
    await next.getState().load()
    expect(next.getState().items).toEqual(first.getState().items)
  })

  it('keeps both an add and a remove that overlap', async () => {
    await writeRaw([record('sig_a', 1000)])
    const library = createSignatureLibrary()
    await library.getState().load()
    const [added] = await Promise.all([library.getState().add('stamp', 'Stamp', png, 1), library.getState().remove('sig_a')])
    expect(library.getState().items).toEqual([added])
  })

  it('survives a database that cannot be opened', async () => {
    // A newer version on disk makes opening version 1 fail, as a damaged profile would.
    ;(await openRaw(2)).close()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const library = createSignatureLibrary()
    await library.getState().load()
    expect(library.getState()).toMatchObject({ items: [], loaded: true })
    expect(warn).toHaveBeenCalledWith('signature library:', expect.anything())

    await expect(library.getState().add('signature', 'Signature', png, 3)).rejects.toThrow()
    await expect(library.getState().remove('sig_a')).rejects.toThrow()
    expect(library.getState().items).toEqual([])
  })
})
