import { describe, expect, it } from 'vitest'
import { baseName, clamp, dataUrlToBytes, makeId, safeFileName, stripPdfExtension, toExactBuffer } from './utils'

describe('safeFileName', () => {
  it.each([
    ['  a:b  ', undefined, 'a b.pdf'],
    ['', undefined, 'document.pdf'],
    ['x.PDF', undefined, 'x.PDF'],
    ['x', '.png', 'x.png'],
    ['a\\/:*?"<>|b', undefined, 'a b.pdf'],
    ['tab\there\u0001\u001fend', undefined, 'tab here end.pdf'],
    ['  :::  ', undefined, 'document.pdf'],
    ['חוזה   חתום', undefined, 'חוזה חתום.pdf'],
    ['a'.repeat(300), undefined, 'a'.repeat(120) + '.pdf'],
    // Cut after trimming: a space at the cut stays.
    ['b'.repeat(119) + ' c', undefined, 'b'.repeat(119) + ' .pdf'],
    ['scan.png', '.png', 'scan.png'],
    ['scan.PNG.pdf', '.png', 'scan.PNG.pdf.png'],
  ])('%j with %s becomes %j', (name, extension, expected) => {
    expect(safeFileName(name, extension)).toBe(expected)
  })
})

describe('names and paths', () => {
  it.each([
    ['a.pdf.PDF', 'a.pdf'],
    ['a.Pdf', 'a'],
    ['a.pdfx', 'a.pdfx'],
    ['.pdf', ''],
    ['report', 'report'],
  ])('stripPdfExtension(%j) is %j', (name, expected) => {
    expect(stripPdfExtension(name)).toBe(expected)
  })

  it.each([
    ['C:\\dir/sub\\f.pdf', 'f.pdf'],
    ['f.pdf', 'f.pdf'],
    ['/home/dana/חוזה.pdf', 'חוזה.pdf'],
    ['C:\\dir\\', ''],
  ])('baseName(%j) is %j', (path, expected) => {
    expect(baseName(path)).toBe(expected)
  })
})

describe('numbers and ids', () => {
  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
    [5, 10, 0, 0], // low above high: high wins
  ])('clamp(%d, %d, %d) is %d', (value, low, high, expected) => {
    expect(clamp(value, low, high)).toBe(expected)
  })

  it('makes ids of the prefix and 12 random lower-case hex digits', () => {
    const ids = Array.from({ length: 200 }, () => makeId('stm_'))
    for (const id of ids) expect(id).toMatch(/^stm_[0-9a-f]{12}$/)
    expect(new Set(ids).size).toBe(ids.length)
    expect(makeId()).toMatch(/^[0-9a-f]{12}$/)
    // The UUID's version digit would sit at position 12; none of the 12 taken is fixed.
    const digitsSeen = Array.from({ length: 12 }, (_, i) => new Set(ids.map((id) => id[4 + i])).size)
    expect(Math.min(...digitsSeen)).toBeGreaterThan(4)
  })
})

describe('bytes', () => {
  it('decodes a data URL', () => {
    expect(Array.from(dataUrlToBytes('data:application/octet-stream;base64,AAH/gA=='))).toEqual([0, 1, 255, 128])
  })

  it('gives a buffer holding exactly the view, copying only when needed', () => {
    const whole = new Uint8Array([1, 2, 3])
    expect(toExactBuffer(whole)).toBe(whole.buffer)
    const part = whole.subarray(1, 2)
    const buffer = toExactBuffer(part)
    expect(buffer).not.toBe(whole.buffer)
    expect(Array.from(new Uint8Array(buffer))).toEqual([2])
  })
})
