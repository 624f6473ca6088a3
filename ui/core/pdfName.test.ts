import { describe, expect, it } from 'vitest'
import { chooseDropped } from './fileDrop'
import { firstPdfPath, isPdfFile } from './pdfName'

describe('files that count as PDFs', () => {
  it.each([
    ['report.PDF', '', true],
    ['notes.txt', 'text/plain', false],
    ['scan', 'application/pdf', true],
    ['archive.pdf.zip', 'application/zip', false],
  ])('%s (%s) → %s', (name, type, expected) => {
    expect(isPdfFile({ name, type })).toBe(expected)
  })

  it('takes the first PDF of a drop, else the first file', () => {
    const txt = { name: 'a.txt', type: 'text/plain' }
    const pdf = { name: 'b.pdf', type: '' }
    expect(chooseDropped([txt, pdf])).toBe(pdf)
    expect(chooseDropped([txt, { name: 'c.txt', type: 'text/plain' }])).toBe(txt)
    expect(chooseDropped([])).toBeNull()
  })

  it('opens only the first PDF of a launch list', () => {
    expect(firstPdfPath(['/x/a.txt', '/x/b.pdf', '/x/c.pdf'])).toBe('/x/b.pdf')
    expect(firstPdfPath(['C:\\Docs\\A.PDF'])).toBe('C:\\Docs\\A.PDF')
    expect(firstPdfPath(['/x/a.txt'])).toBeNull()
  })
})
