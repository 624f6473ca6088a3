// The page view on a 2000-page document of mixed page sizes: only the pages and thumbnails around the
// viewport exist as elements, the layout stays exact while the pages are measured in the background,
// navigation and zoom land where they should, and stamps on far pages still mark their thumbnails.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { userEvent } from 'vitest/browser'
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { useView } from '../viewStore'
import { frames, middleSpot, pageElement, showPageView, topOnScreen, until as untilWithin, viewport } from '../../tests/harness/pageViewTesting'
import { layoutPages } from './layout'

const PAGES = 2000

/** Letter pages, with an A4 page every 7th and a landscape page every 50th: estimates are often wrong. */
function sizeOf(n: number): [number, number] {
  if (n % 50 === 0) return [792, 612]
  if (n % 7 === 0) return [595, 842]
  return [612, 792]
}

async function makeLongPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= PAGES; n++) {
    const page = doc.addPage(sizeOf(n))
    page.drawText(`Page ${n}`, { x: 72, y: page.getHeight() - 120, size: 40, font })
  }
  return doc.save()
}

// Two thousand pages take a while to measure on a busy machine.
const until = (check: () => boolean, what: string) => untilWithin(check, what, 150_000)

/**
 * Holds the library's answers for pages `from` … `to` until released, as a busy machine's worker would:
 * the background measurement stops at the first of them, while the view's own pages are still served.
 */
function holdPages(pdf: PDFDocumentProxy, from: number, to: number): () => void {
  const getPage = pdf.getPage.bind(pdf)
  let release = () => {}
  const held = new Promise<void>((resolve) => (release = resolve))
  pdf.getPage = async (n: number) => {
    if (n >= from && n <= to) await held
    return getPage(n)
  }
  return () => {
    pdf.getPage = getPage
    release()
  }
}

let hide: () => void
let releaseMeasurement: () => void

beforeAll(async () => {
  hide = await showPageView(await makeLongPdf(), 'long.pdf', { sidebar: true })
  // Before the background measurement reaches page 50, the first landscape page: the pages measured
  // so far are all narrower than page 1500, the one the user will ask for.
  releaseMeasurement = holdPages(useDocument.getState().pdf!, 17, 1480)
}, 120_000)

afterAll(() => {
  releaseMeasurement()
  hide()
})

// The waits are for states, bounded generously.
describe('a 2000-page document', { timeout: 240_000 }, () => {
  it('is shown before every page is measured, with a bounded number of page and thumbnail elements', async () => {
    expect(useDocument.getState()).toMatchObject({ status: 'ready', measuring: true })
    expect(useDocument.getState().sizes).toHaveLength(PAGES)
    await until(() => !!pageElement(1)?.querySelector('canvas'), 'page 1 painted')
    expect(document.querySelectorAll('.page').length).toBeLessThan(12)
    expect(document.querySelectorAll('.thumb').length).toBeLessThan(20)
    // The content is as tall as all the pages: the scroll bar covers the whole document.
    expect(viewport().scrollHeight).toBeGreaterThan(PAGES * 600)
  })

  it('goes to page 1500 from the page box while pages are still measured, and stays on it exactly', async () => {
    const fitted = useView.getState().scale
    const input = document.querySelector<HTMLInputElement>('.page-number-input')!
    await userEvent.click(input)
    await userEvent.keyboard('1500{Enter}')
    await until(() => !!pageElement(1500), 'page 1500 mounted')
    await until(() => Math.abs(topOnScreen(1500) - 10) < 1, 'page 1500 at the top of the view')
    // Placed from an estimate: the page is landscape, wider than every page measured so far.
    expect(useDocument.getState().sizes[1499]).toEqual({ width: 612, height: 792 })
    releaseMeasurement()
    // Measurements arriving for the pages above keep page 1500 where it is.
    await until(() => !useDocument.getState().measuring, 'every page measured')
    await frames(3)
    // Its size made the fit-width scale smaller, and the page still did not move.
    expect(useView.getState().scale).toBeLessThan(fitted * 0.8)
    expect(useDocument.getState().sizes.every((s, i) => s.width === sizeOf(i + 1)[0] && s.height === sizeOf(i + 1)[1])).toBe(true)
    expect(Math.abs(topOnScreen(1500) - 10)).toBeLessThan(1)
    expect(useView.getState().page).toBe(1500)
    // Exactly where the final layout puts it, and drawn at its own size.
    const tops = layoutPages(useDocument.getState().sizes, useView.getState().scale, viewport().clientWidth).tops
    expect(Math.abs(viewport().scrollTop - (tops[1499] - 10))).toBeLessThan(1)
    await until(() => !!pageElement(1500)!.querySelector('canvas'), 'page 1500 painted')
    const canvas = pageElement(1500)!.querySelector('canvas')!
    expect(canvas.width / canvas.height).toBeCloseTo(sizeOf(1500)[0] / sizeOf(1500)[1], 2) // a landscape page
    expect(document.querySelectorAll('.page').length).toBeLessThan(12)
    expect(document.querySelectorAll('.thumb').length).toBeLessThan(20)
    expect(document.querySelector('.thumb[data-thumb="1500"]')?.getAttribute('aria-current')).toBe('page')
  })

  it('keeps the middle of the viewport on the same spot of the same page when zooming far into the document', async () => {
    useView.getState().go(1234)
    await until(() => !!pageElement(1234), 'page 1234 mounted')
    viewport().scrollTop += 300
    await frames(3)
    for (const zoom of [() => useView.getState().zoomIn(), () => useView.getState().setZoom(0.5), () => useView.getState().setMode('fit-page')]) {
      const before = middleSpot()
      zoom()
      await frames(3)
      const after = middleSpot()
      expect(after.page).toBe(before.page)
      expect(Math.abs(after.fraction - before.fraction) * after.height).toBeLessThan(1.5)
    }
    useView.getState().setMode('fit-width')
    await frames(3)
  })

  it('shows the stamp dot on the thumbnail of a far page', async () => {
    useView.getState().go(1)
    await until(() => useView.getState().page === 1, 'back at page 1')
    const id = useDocument.getState().addStamp({ page: 1800, kind: 'signature', image: '', ratio: 2, x: 1, y: 1, width: 20, height: 10 })
    expect(document.querySelector('.thumb[data-thumb="1800"]')).toBeNull()
    useView.getState().go(1800)
    await until(() => !!document.querySelector('.thumb[data-thumb="1800"] .thumb-dot'), 'the dot on thumbnail 1800')
    expect(document.querySelector('.thumb[data-thumb="1799"] .thumb-dot')).toBeNull()
    useDocument.getState().removeStamp(id)
    await until(() => !document.querySelector('.thumb[data-thumb="1800"] .thumb-dot'), 'the dot gone')
  })
})
