// The page view in real Chromium with generated documents: near-page rasters, steady zoom, navigation,
// the page-number box and the text layer.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { page as browserPage, userEvent } from 'vitest/browser'
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib'
import { useDocument } from '../documentStore'
import { useView } from '../viewStore'
import { frames, middleSpot, pageElement, showPageView, until, viewport } from '../../tests/harness/pageViewTesting'
import type { PDFPageProxy } from 'pdfjs-dist'
import { layoutPages, NEAR_MARGIN_X, NEAR_MARGIN_Y, SPINNER_DELAY_MS, THUMB_WIDTH } from './layout'

const PAGES = 60
const MARKER = 'Selectable marker text'

/** A long document: letter pages with a big page number, every ninth page landscape. */
async function makeLongPdf(): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let n = 1; n <= PAGES; n++) {
    const landscape = n % 9 === 0
    const page = doc.addPage(landscape ? [792, 612] : [612, 792])
    const h = page.getHeight()
    page.drawText(`Page ${n}`, { x: 72, y: h - 120, size: 40, font, color: rgb(0, 0, 0) })
    page.drawText(MARKER, { x: 90, y: h - 300, size: 28, font, color: rgb(0, 0, 0) })
    page.drawRectangle({ x: 72, y: 72, width: 100, height: 20, color: rgb(0.2, 0.3, 0.8) })
  }
  return doc.save()
}

async function scrollTo(top: number, left = viewport().scrollLeft) {
  const el = viewport()
  el.scrollTop = top
  el.scrollLeft = left
  el.dispatchEvent(new Event('scroll'))
  await frames(3)
}

/** Where page n's element sits in the content, mounted or not: the layout the view shows. */
function pageTop(n: number) {
  const { sizes } = useDocument.getState()
  return layoutPages(sizes, useView.getState().scale, viewport().clientWidth).tops[n - 1]
}

/** The pages whose elements meet the viewport enlarged by the near margins, measured on screen. */
function pagesNearOnScreen(): number[] {
  const view = viewport().getBoundingClientRect()
  return [...document.querySelectorAll<HTMLDivElement>('.page')]
    .filter((el) => {
      const r = el.getBoundingClientRect()
      return r.bottom > view.top - NEAR_MARGIN_Y && r.top < view.bottom + NEAR_MARGIN_Y &&
        r.right > view.left - NEAR_MARGIN_X && r.left < view.right + NEAR_MARGIN_X
    })
    .map((el) => Number(el.dataset.page))
}

const pagesWithRaster = () =>
  [...document.querySelectorAll<HTMLDivElement>('.page')].filter((el) => el.querySelector('canvas')).map((el) => Number(el.dataset.page))

let hide: () => void

beforeAll(async () => {
  hide = await showPageView(await makeLongPdf(), 'long.pdf', { sidebar: false })
  expect(useDocument.getState().status).toBe('ready')
  await until(() => !!viewport() && pagesWithRaster().length > 0, 'the first raster', 90_000)
  // The engine's first start and the library's worker can take a while on a busy machine.
}, 120_000)

afterAll(() => hide())

describe('page view', () => {
  it('holds rasters only for near pages while scrolling, and renders pages that come near', async () => {
    const el = viewport()
    for (const fraction of [0, 0.3, 0.31, 0.7, 1, 0.5, 0]) {
      await scrollTo((el.scrollHeight - el.clientHeight) * fraction)
      const near = pagesNearOnScreen()
      // Far pages never hold a raster, even while renders of near ones are still running.
      expect(pagesWithRaster().every((n) => near.includes(n))).toBe(true)
      // A page that comes back from far away renders at once (not after the re-render pause).
      await until(() => near.every((n) => pagesWithRaster().includes(n)), `rasters of pages ${near}`, 5000)
      expect(near.length).toBeLessThan(8)
      // Dropped rasters are gone from the document, not just hidden.
      expect(document.querySelectorAll('.page canvas').length).toBe(near.length)
    }
  })

  it('keeps the middle of the viewport on the same spot of the same page for every way of zooming', async () => {
    const el = viewport()
    await scrollTo(pageTop(17) + 200, 0)
    const zooms: [string, () => void][] = [
      ['zoom in', () => useView.getState().zoomIn()],
      ['wheel', () => el.dispatchEvent(new WheelEvent('wheel', { deltaY: -300, deltaMode: 0, ctrlKey: true, cancelable: true }))],
      ['menu value', () => useView.getState().setZoom(3)],
      ['fit page', () => useView.getState().setMode('fit-page')],
      ['zoom out', () => useView.getState().zoomOut()],
      ['fit width', () => useView.getState().setMode('fit-width')],
    ]
    for (const [how, zoom] of zooms) {
      const before = middleSpot()
      const scale = useView.getState().scale
      zoom()
      await frames()
      const after = middleSpot()
      expect(useView.getState().scale, how).not.toBe(scale)
      expect(after.page, how).toBe(before.page)
      // Within a pixel of the spot at the new size.
      expect(Math.abs(after.fraction - before.fraction) * after.height, how).toBeLessThan(1.5)
    }
  })

  it('takes over Ctrl+wheel only: a plain wheel is not cancelled', () => {
    const plain = new WheelEvent('wheel', { deltaY: 100, cancelable: true })
    viewport().dispatchEvent(plain)
    expect(plain.defaultPrevented).toBe(false)
    const zoom = new WheelEvent('wheel', { deltaY: 100, ctrlKey: true, cancelable: true })
    viewport().dispatchEvent(zoom)
    expect(zoom.defaultPrevented).toBe(true)
  })

  it('moves to a requested page, also to the page already current after scrolling away', async () => {
    const el = viewport()
    useView.getState().go(23)
    await frames()
    const target = pageTop(23) - 10
    expect(el.scrollTop).toBeCloseTo(target, 0)
    expect(useView.getState().page).toBe(23)
    await scrollTo(target + 150)
    expect(useView.getState().page).toBe(23)
    useView.getState().go(23)
    await frames()
    expect(el.scrollTop).toBeCloseTo(target, 0)
    // A page that does not exist does nothing.
    useView.getState().go(PAGES + 1)
    expect(el.scrollTop).toBeCloseTo(target, 0)
  })

  it('page-number box: digits only, commits on leaving or Enter, ignores bad numbers, Escape restores', async () => {
    const box = browserPage.getByLabelText(/Page number|מספר עמוד/)
    const input = document.querySelector<HTMLInputElement>('.page-number-input')!
    const el = viewport()
    useView.getState().go(3)
    await frames()

    await userEvent.click(box)
    expect(input.selectionStart).toBe(0)
    expect(input.selectionEnd).toBe(input.value.length)
    await userEvent.keyboard('12a')
    expect(input.value).toBe('12')
    await userEvent.keyboard('{Enter}')
    await frames()
    expect(document.activeElement).not.toBe(input)
    expect(el.scrollTop).toBeCloseTo(pageTop(12) - 10, 0)
    expect(input.value).toBe('12')

    for (const typed of ['0', String(PAGES + 1), '']) {
      await userEvent.click(box)
      await userEvent.keyboard('{Backspace}' + typed)
      await userEvent.click(el)
      await frames()
      expect(el.scrollTop, `typed "${typed}"`).toBeCloseTo(pageTop(12) - 10, 0)
      expect(input.value).toBe('12')
    }

    await userEvent.click(box)
    await userEvent.keyboard('40{Escape}')
    await frames()
    expect(document.activeElement).not.toBe(input)
    expect(input.value).toBe('12')
    expect(el.scrollTop).toBeCloseTo(pageTop(12) - 10, 0)

    // Leaving the field by a click elsewhere commits.
    await userEvent.click(box)
    await userEvent.keyboard('5')
    await userEvent.click(el)
    await frames()
    expect(el.scrollTop).toBeCloseTo(pageTop(5) - 10, 0)
  })

  it('thumbnails: rendered lazily and once, the current one highlighted and kept in view, stamp dot, click goes', async () => {
    useView.setState({ sidebar: true })
    await frames(3)
    const column = document.querySelector<HTMLElement>('.thumbnails')!
    const thumb = (n: number) => column.querySelector<HTMLButtonElement>(`[data-thumb="${n}"]`)!
    const picture = (n: number) => thumb(n)?.querySelector('img')?.getAttribute('src') ?? null
    useView.getState().go(1)
    // The column fills in once the pages' own first renders are done.
    await until(() => !!picture(1), 'the first thumbnail')
    // Only thumbnails within 400 units of the column's view are rendered.
    const rendered = () => [...column.querySelectorAll('.thumb')].filter((t) => t.querySelector('img')).length
    expect(rendered()).toBeLessThan(12)
    expect(picture(PAGES)).toBeNull()

    // Following the current page: the column scrolls to the far thumbnail, which is then rendered.
    const first = picture(1)
    useView.getState().go(PAGES - 1)
    await until(() => useView.getState().page === PAGES - 1 && !!picture(PAGES - 1), 'the far thumbnail')
    const columnRect = column.getBoundingClientRect()
    const thumbRect = thumb(PAGES - 1).getBoundingClientRect()
    expect(thumbRect.top).toBeGreaterThanOrEqual(columnRect.top)
    expect(thumbRect.bottom).toBeLessThanOrEqual(columnRect.bottom)
    expect(thumb(PAGES - 1).getAttribute('aria-current')).toBe('page')
    expect(column.querySelectorAll('[aria-current="page"]').length).toBe(1)

    // Back at the start, the first thumbnail is still the same picture: it was not rendered again.
    await userEvent.click(thumb(PAGES - 1)) // a click on a thumbnail goes to its page
    // Far thumbnails are not elements at all; the column's content keeps its full height.
    expect(thumb(1)).toBeNull()
    column.scrollTop = 0
    await until(() => !!picture(1), 'the first thumbnail again')
    expect(picture(1)).toBe(first)
    await userEvent.click(thumb(2))
    await frames()
    expect(viewport().scrollTop).toBeCloseTo(pageTop(2) - 10, 0)

    // A page with a stamp shows the dot.
    expect(thumb(2).querySelector('.thumb-dot')).toBeNull()
    const id = useDocument.getState().addStamp({ page: 2, kind: 'signature', image: '', ratio: 2, x: 1, y: 1, width: 20, height: 10 })
    await frames()
    expect(thumb(2).querySelector('.thumb-dot')).not.toBeNull()
    useDocument.getState().removeStamp(id)
    await frames()
    expect(thumb(2).querySelector('.thumb-dot')).toBeNull()
    useView.setState({ sidebar: false })
    await frames(3)
  })

  it('releases the canvas of a thumbnail whose drawing fails', async () => {
    useView.getState().go(1)
    const pdf = useDocument.getState().pdf!
    const proto = Object.getPrototypeOf(await pdf.getPage(1)) as PDFPageProxy
    const render = proto.render
    const thumbWidth = THUMB_WIDTH * (window.devicePixelRatio || 1)
    const failed: HTMLCanvasElement[] = []
    proto.render = function (this: PDFPageProxy, params) {
      if (params.viewport.width > thumbWidth + 1) return render.call(this, params)
      failed.push(params.canvas as HTMLCanvasElement)
      return { promise: Promise.reject(new Error('a broken page')), cancel() {} } as unknown as ReturnType<typeof render>
    }
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    try {
      useView.setState({ sidebar: true })
      await until(() => warn.mock.calls.some(([text]) => String(text).startsWith('thumbnail ')), 'a thumbnail that failed')
      // Its backing store goes at once, not whenever the engine next collects the element.
      expect(failed.length).toBeGreaterThan(0)
      for (const canvas of failed) expect([canvas.width, canvas.height]).toEqual([0, 0])
    } finally {
      proto.render = render
      warn.mockRestore()
      useView.setState({ sidebar: false })
      await frames(3)
    }
  })

  it('lets go of the thumbnails\' pictures as the column closes', async () => {
    useView.getState().go(1)
    useView.setState({ sidebar: true })
    const pictures = () => [...document.querySelectorAll<HTMLImageElement>('.thumbnails .thumb img')]
    let shown: HTMLImageElement[] = []
    try {
      await until(() => pictures().length > 0 && pictures().every((img) => img.complete && img.naturalWidth > 0), 'thumbnail pictures')
      shown = pictures()
    } finally {
      useView.setState({ sidebar: false })
    }
    // A removed image that kept its source would hold its decoded pixels until the engine collects it.
    await until(() => !document.querySelector('.thumbnails'), 'the column closed')
    expect(shown.length).toBeGreaterThan(0)
    for (const img of shown) expect([img.getAttribute('src'), img.naturalWidth]).toEqual([null, 0])
  })

  it('makes the thumbnail of a page drawn in the view from its raster, the others by drawing them', async () => {
    useView.getState().setMode('fit-width')
    useView.getState().go(30)
    await until(() => !!pageElement(30)?.querySelector('canvas'), 'page 30 drawn')
    // Every draw from here on, by page and size.
    const pdf = useDocument.getState().pdf!
    const proto = Object.getPrototypeOf(await pdf.getPage(30)) as PDFPageProxy
    const render = proto.render
    const draws: { page: number; width: number }[] = []
    proto.render = function (this: PDFPageProxy, params) {
      draws.push({ page: this.pageNumber, width: params.viewport.width })
      return render.call(this, params)
    }
    const thumbWidth = THUMB_WIDTH * (window.devicePixelRatio || 1)
    const thumbDraws = () => draws.filter((d) => d.width <= thumbWidth + 1).map((d) => d.page)
    try {
      useView.setState({ sidebar: true })
      const column = () => document.querySelector<HTMLElement>('.thumbnails')
      const picture = (n: number) => column()?.querySelector(`[data-thumb="${n}"] img`)?.getAttribute('src') ?? null
      const shown = () => [...(column()?.querySelectorAll<HTMLElement>('.thumb') ?? [])].map((t) => Number(t.dataset.thumb))
      // The column follows the current page to page 30 and fills in around it.
      await until(() => !!picture(30) && shown().every((n) => !!picture(n)), 'every thumbnail near page 30', 30_000)
      const [box, columnBox] = [column()!.querySelector('[data-thumb="30"]')!.getBoundingClientRect(), column()!.getBoundingClientRect()]
      expect(box.top >= columnBox.top && box.bottom <= columnBox.bottom).toBe(true)
      // Page 30 was not drawn again for its thumbnail; pages far from the view's (some of the column's) were.
      expect(thumbDraws()).not.toContain(30)
      expect(thumbDraws().length).toBeGreaterThan(0)

      // The picture is the page as drawing it at thumbnail size gives it.
      const pixels = async (source: CanvasImageSource, width: number, height: number) => {
        const canvas = document.createElement('canvas')
        canvas.width = width
        canvas.height = height
        const context = canvas.getContext('2d')!
        context.drawImage(source, 0, 0, width, height)
        return context.getImageData(0, 0, width, height).data
      }
      const blob = await (await fetch(picture(30)!)).blob()
      expect(blob.type).toBe('image/png')
      const image = await createImageBitmap(blob)
      const page = await pdf.getPage(30)
      const direct = document.createElement('canvas')
      const viewportAt = page.getViewport({ scale: image.width / page.getViewport({ scale: 1 }).width })
      direct.width = image.width
      direct.height = image.height
      await render.call(page, { canvas: direct, viewport: viewportAt }).promise
      const [a, b] = [await pixels(image, direct.width, direct.height), await pixels(direct, direct.width, direct.height)]
      // Compared in blocks of 4 × 4 pixels: small text scaled down and small text drawn small differ in
      // their anti-aliasing, not in where the ink is.
      const blocks = (x: Uint8ClampedArray) => {
        const out: number[] = []
        for (let by = 0; by + 4 <= direct.height; by += 4)
          for (let bx = 0; bx + 4 <= direct.width; bx += 4) {
            let sum = 0
            for (let y = by; y < by + 4; y++) for (let x2 = bx; x2 < bx + 4; x2++) for (let c = 0; c < 3; c++) sum += x[(y * direct.width + x2) * 4 + c]
            out.push(sum / 48)
          }
        return out
      }
      const [inkA, inkB] = [blocks(a), blocks(b)]
      // Where the page has ink, the picture has it too: the blocks' shades correlate closely (an empty or
      // shifted picture does not).
      const mean = (x: number[]) => x.reduce((sum, v) => sum + v, 0) / x.length
      const [meanA, meanB] = [mean(inkA), mean(inkB)]
      let [ab, aa, bb] = [0, 0, 0]
      inkA.forEach((v, i) => {
        ab += (v - meanA) * (inkB[i] - meanB)
        aa += (v - meanA) ** 2
        bb += (inkB[i] - meanB) ** 2
      })
      expect(ab / Math.sqrt(aa * bb)).toBeGreaterThan(0.8)
    } finally {
      proto.render = render
      useView.setState({ sidebar: false })
      await frames(3)
    }
  })

  it('shows a spinner at once on a page without its raster, turning only after a moment, and takes it away with the raster', async () => {
    const pdf = useDocument.getState().pdf!
    const getPage = pdf.getPage.bind(pdf)
    let release = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    pdf.getPage = async (n: number) => {
      if (n === 45) await held
      return getPage(n)
    }
    const turning = (spinner: Element) => getComputedStyle(spinner).animationName !== 'none'
    // How each spinner looked when it came into the page.
    const shown = new Map<Node, boolean>()
    const watch = new MutationObserver((records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => {
          if (node instanceof Element) for (const s of [node, ...node.querySelectorAll('.page-spinner')]) if (s.matches('.page-spinner')) shown.set(s, turning(s))
        })
      }
    })
    watch.observe(viewport(), { childList: true, subtree: true })
    try {
      const asked = performance.now()
      useView.getState().go(45)
      await until(() => !!pageElement(45)?.querySelector('.page-spinner'), 'the spinner on the held page', 10_000)
      // Shown with the page, still until the delay has passed (timers never fire early).
      expect(shown.get(pageElement(45)!.querySelector('.page-spinner')!)).toBe(false)
      await until(() => turning(pageElement(45)!.querySelector('.page-spinner')!), 'the spinner turning')
      expect(performance.now() - asked).toBeGreaterThanOrEqual(SPINNER_DELAY_MS)
      release()
      await until(() => !!pageElement(45)?.querySelector('canvas') && !pageElement(45)!.querySelector('.page-spinner'), 'page 45 drawn')
    } finally {
      watch.disconnect()
      pdf.getPage = getPage
      release()
    }
  })

  it.each([0.5, 1, 3])('text layer at %d×: selectable where the text is drawn', async (zoom) => {
    useView.getState().setZoom(zoom)
    useView.getState().go(2)
    await until(() => !!pageElement(2), 'page 2 mounted')
    const page = pageElement(2)!
    await until(() => {
      const canvas = page.querySelector('canvas')
      return !!canvas && Math.abs(canvas.getBoundingClientRect().width - page.getBoundingClientRect().width) < 0.5 &&
        canvas.width >= Math.floor(612 * zoom)
    }, 'the raster at the new scale')
    // The text layer follows the raster (built anew when the page had left the view meanwhile).
    const marker = () => [...page.querySelectorAll<HTMLSpanElement>('.textLayer span')].find((s) => s.textContent === MARKER)
    await until(() => !!marker(), 'the text layer')
    const span = marker()!

    // Lined up: the ink of the raster under the span fills the span's box, and nothing is drawn just beside it.
    const canvas = page.querySelector('canvas')!
    const pageRect = page.getBoundingClientRect()
    const box = span.getBoundingClientRect()
    const ratio = canvas.width / pageRect.width
    const ink = inkBounds(canvas, {
      left: (box.left - pageRect.left - 40) * ratio,
      top: (box.top - pageRect.top - 20) * ratio,
      right: (box.right - pageRect.left + 40) * ratio,
      bottom: (box.bottom - pageRect.top + 20) * ratio,
    })
    const tolerance = Math.max(2, 2 * zoom) * ratio
    expect(ink.left).toBeGreaterThan((box.left - pageRect.left) * ratio - tolerance)
    expect(ink.left).toBeLessThan((box.left - pageRect.left) * ratio + tolerance)
    expect(ink.right).toBeGreaterThan((box.right - pageRect.left) * ratio - tolerance)
    expect(ink.right).toBeLessThan((box.right - pageRect.left) * ratio + tolerance)
    expect(ink.top).toBeGreaterThanOrEqual((box.top - pageRect.top) * ratio - tolerance)
    expect(ink.bottom).toBeLessThanOrEqual((box.bottom - pageRect.top) * ratio + tolerance)

    // Selectable with the mouse: a triple click on the drawn words selects them.
    window.getSelection()!.removeAllRanges()
    await userEvent.tripleClick(span)
    expect(window.getSelection()!.toString()).toContain(MARKER)
    window.getSelection()!.removeAllRanges()
  })
})

/** The bounding box of dark pixels of a canvas inside a rectangle (canvas pixels). */
function inkBounds(canvas: HTMLCanvasElement, area: { left: number; top: number; right: number; bottom: number }) {
  const x0 = Math.max(0, Math.floor(area.left))
  const y0 = Math.max(0, Math.floor(area.top))
  const w = Math.min(canvas.width, Math.ceil(area.right)) - x0
  const h = Math.min(canvas.height, Math.ceil(area.bottom)) - y0
  const data = canvas.getContext('2d')!.getImageData(x0, y0, w, h).data
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (data[(y * w + x) * 4] < 128) {
        left = Math.min(left, x0 + x)
        right = Math.max(right, x0 + x + 1)
        top = Math.min(top, y0 + y)
        bottom = Math.max(bottom, y0 + y + 1)
      }
    }
  }
  return { left, top, right, bottom }
}
