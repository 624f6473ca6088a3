import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PDFDocument, PDFHexString, PDFName, PDFNull, PDFNumber, PDFString, StandardFonts } from '@cantoo/pdf-lib'
import { useDocument } from '../documentStore'
import { platform } from '../platform'
import { useView } from '../viewStore'
import { followDestination, openExternal } from './navigate'
import { toEntries } from './useOutline'

// Three pages; outline: Introduction (page 1), Details (page 2, open) › Last words (page 3, 180 from the top
// of its 300-point page), and a closed entry Appendix with a child that leads nowhere.
async function outlinedPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  const pages = [[595, 842], [792, 612], [300, 300]].map((size, i) => {
    const page = doc.addPage(size as [number, number])
    page.drawText(`Page ${i + 1}`, { x: 30, y: 30, size: 14, font })
    return page
  })
  const ctx = doc.context
  const root = ctx.nextRef()
  const [intro, details, last, appendix, child] = [ctx.nextRef(), ctx.nextRef(), ctx.nextRef(), ctx.nextRef(), ctx.nextRef()]
  const dest = (page: number, top: number | null) =>
    ctx.obj([pages[page].ref, PDFName.of('XYZ'), PDFNull, top === null ? PDFNull : PDFNumber.of(top), PDFNull])
  ctx.assign(root, ctx.obj({ Type: 'Outlines', First: intro, Last: appendix, Count: 4 }))
  ctx.assign(intro, ctx.obj({ Title: PDFString.of('Introduction'), Parent: root, Next: details, Dest: dest(0, null) }))
  ctx.assign(details, ctx.obj({ Title: PDFHexString.fromText('פרטים'), Parent: root, Prev: intro, Next: appendix, First: last, Last: last, Count: 1, Dest: dest(1, null) }))
  ctx.assign(last, ctx.obj({ Title: PDFString.of('Last words'), Parent: details, Dest: dest(2, 180) }))
  ctx.assign(appendix, ctx.obj({ Title: PDFString.of('Appendix'), Parent: root, Prev: details, First: child, Last: child, Count: -1,
    A: ctx.obj({ S: 'URI', URI: PDFString.of('https://example.com/appendix') }) }))
  ctx.assign(child, ctx.obj({ Title: PDFString.of('Nowhere'), Parent: appendix }))
  doc.catalog.set(PDFName.of('Outlines'), root)
  return doc.save()
}

beforeEach(async () => {
  useView.getState().reset()
  await useDocument.getState().open({ name: 'outline.pdf', bytes: await outlinedPdf(), origin: { kind: 'local' } })
  expect(useDocument.getState().status).toBe('ready')
})

afterEach(() => {
  vi.restoreAllMocks()
  useDocument.getState().close()
})

describe('outline', () => {
  it('reads the nesting, the open state and the addresses, and goes to each destination', async () => {
    const pdf = useDocument.getState().pdf!
    const entries = toEntries(await pdf.getOutline())
    const shape = (list: typeof entries): unknown[] => list.map((e) => [e.title, e.open, e.url, shape(e.items)])
    expect(shape(entries)).toEqual([
      ['Introduction', false, null, []],
      ['פרטים', true, null, [['Last words', false, null, []]]],
      ['Appendix', false, 'https://example.com/appendix', [['Nowhere', false, null, []]]],
    ])

    await followDestination(pdf, entries[1].dest)
    expect(useView.getState().goTo).toMatchObject({ page: 2 })
    expect(useView.getState().goTo?.top).toBeUndefined()
    await followDestination(pdf, entries[1].items[0].dest)
    // 180 points above the bottom of a 300-point page is 120 from its top.
    expect(useView.getState().goTo).toMatchObject({ page: 3, top: 120 })

    const opened = vi.spyOn(platform, 'openUrl').mockResolvedValue()
    await openExternal(entries[2].url!)
    await openExternal('javascript:alert(1)')
    expect(opened.mock.calls).toEqual([['https://example.com/appendix']])
  })
})
