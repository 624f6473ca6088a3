// A closed document leaves nothing of itself reachable: the whole app is shown, a document is opened
// and drawn (pages, text layers, thumbnails), closed, and everything it was made of must be collectable.
// Only Chromium lets a page ask for a full collection (through its debugging protocol); WebKit has no
// such call, and a reachable object is held by the app's own code in either engine.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { cdp, page as browserPage, server } from 'vitest/browser'
import { createRoot, type Root } from 'react-dom/client'
import { PDFDocument, StandardFonts } from '@cantoo/pdf-lib'

vi.mock('../core/platform', () => import('../core/testing/standInPlatform').then((m) => m.platformModule))

const { adapter } = await import('../core/testing/standInPlatform')
const { App } = await import('./App')
const { useDocument } = await import('../core/documentStore')
const { useView } = await import('../core/viewStore')
const { openFromPicker, closeDocument } = await import('../core/openFlows')

const chromium = server.browser === 'chromium'

async function makeDocument(): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  for (let p = 1; p <= 6; p++) {
    const page = doc.addPage([595, 842])
    for (let line = 0; line < 30; line++) page.drawText(`Page ${p}, line ${line + 1}: words to select`, { x: 40, y: 800 - line * 24, size: 12, font })
  }
  return doc.save()
}

async function until(check: () => boolean, what: string, timeout = 60_000) {
  const start = performance.now()
  while (!check()) {
    if (performance.now() - start > timeout) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

/** Collects until every reference is cleared, or reports those still reachable after many tries. */
async function collectedOrHeld(refs: Record<string, WeakRef<object>>): Promise<string[]> {
  const held = () => Object.entries(refs).filter(([, ref]) => ref.deref() !== undefined).map(([name]) => name)
  // Promise reactions and timers of the closed document may still be pending for a moment: a few rounds.
  for (let round = 0; round < 20 && held().length; round++) {
    await new Promise((resolve) => setTimeout(resolve, 50))
    await cdp().send('HeapProfiler.collectGarbage')
  }
  return held()
}

let root: Root | null = null
let host: HTMLDivElement | null = null
let bytes: Uint8Array

beforeAll(async () => {
  bytes = await makeDocument()
})

afterEach(() => {
  root?.unmount()
  host?.remove()
  root = null
  useDocument.getState().close()
})

describe.skipIf(!chromium)('a closed document', { timeout: 120_000 }, () => {
  it('leaves its library objects, pages, text layers and thumbnails collectable', async () => {
    await browserPage.viewport(1200, 900)
    host = document.createElement('div')
    host.style.cssText = 'position:fixed;inset:0'
    document.body.append(host)
    root = createRoot(host)
    root.render(<App />)
    await until(() => !!document.querySelector('.home-dropzone'), 'the home screen')
    useView.setState({ sidebar: true })

    // Each object is looked up and dropped inside a function, so this test's own frame holds none.
    const refs = await (async () => {
      // On the desktop the file's bytes cannot move to the library (the engine pins a buffer native code
      // filled), so whatever still holds the file read holds the whole document.
      const opened = { name: 'contract.pdf', bytes: bytes.slice(), path: '/docs/contract.pdf' }
      adapter.pickPdf.mockResolvedValueOnce(opened)
      await openFromPicker()
      await until(() => !!document.querySelector('.page[data-page="1"] .page-raster-host canvas'), 'page 1 drawn')
      await until(() => !!document.querySelector('.page[data-page="1"] .textLayer span'), 'the text layer of page 1')
      await until(() => !!document.querySelector('.thumb img'), 'a thumbnail')
      const pdf = useDocument.getState().pdf!
      const page = await pdf.getPage(1)
      return {
        'file read': new WeakRef(opened.bytes),
        document: new WeakRef(pdf),
        'loading task': new WeakRef(pdf.loadingTask),
        page: new WeakRef(page),
        'page raster': new WeakRef(document.querySelector('.page[data-page="1"] .page-raster-host canvas')!),
        'text layer': new WeakRef(document.querySelector('.page[data-page="1"] .textLayer span')!),
        thumbnail: new WeakRef(document.querySelector('.thumb img')!),
        'page view': new WeakRef(document.querySelector('.page-viewport')!),
      }
    })()

    await closeDocument()
    await until(() => !!document.querySelector('.home-dropzone'), 'the home screen after closing')
    // The stand-in adapter's spy keeps what it answered; the app does not.
    adapter.pickPdf.mockClear()
    expect(await collectedOrHeld(refs)).toEqual([])
  })
})
