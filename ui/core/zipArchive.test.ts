import { unzipSync } from 'fflate'
import { describe, expect, it } from 'vitest'
import { storedZip } from './zipArchive'

type Central = { name: string; madeBy: number; flags: number; method: number; external: number }

// The central directory records, read as any unzip tool reads them.
function centralDirectory(zip: Uint8Array): Central[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength)
  const records: Central[] = []
  for (let at = 0; at + 46 <= zip.length; at++) {
    if (view.getUint32(at, true) !== 0x02014b50) continue
    const nameLength = view.getUint16(at + 28, true)
    records.push({
      madeBy: view.getUint16(at + 4, true),
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      external: view.getUint32(at + 38, true),
      name: new TextDecoder().decode(zip.subarray(at + 46, at + 46 + nameLength)),
    })
    at += 45 + nameLength
  }
  return records
}

describe('the archive of exported pages', () => {
  it('declares Unix regular files, with the UTF-8 flag on non-ASCII names, stored, in order', () => {
    const zip = storedZip(
      [
        { name: 'חוזה - עמוד 1.png', bytes: new Uint8Array([1, 2, 3]) },
        { name: 'contract - page 2.png', bytes: new Uint8Array([4]) },
      ],
      new Date(2025, 11, 4, 10, 30),
    )
    const records = centralDirectory(zip)
    expect(records.map((r) => r.name)).toEqual(['חוזה - עמוד 1.png', 'contract - page 2.png'])
    for (const r of records) {
      expect(r.madeBy >> 8).toBe(3) // Unix
      expect(r.external >>> 16).toBe(0o100644) // a regular file, rw-r--r--
      expect(r.method).toBe(0)
    }
    expect(records.map((r) => (r.flags >> 11) & 1)).toEqual([1, 0])
    expect(unzipSync(zip)['חוזה - עמוד 1.png']).toEqual(new Uint8Array([1, 2, 3]))
  })
})
