// Exports every page of a generated 200-page document as a PNG archive and reports time and memory.
import { expect, it, vi } from 'vitest'
import { commands } from 'vitest/browser'
import { PDFDocument, StandardFonts, rgb } from '@cantoo/pdf-lib'
import { useDocument } from '../../core/documentStore'
import { exportImages } from '../../shell/pageExport'
import { platform } from '../../core/platform'
import { useToasts } from '../../core/toasts'

declare module 'vitest/browser' {
  interface BrowserCommands {
    startMemory: () => Promise<void>
    stopMemory: () => Promise<{ baseline: { total: number; largest: number }; peak: { total: number; largest: number } }>
  }
}

const PAGES = 200

async function makeDocument(): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  const line = 'The parties agree to the terms set out below, page by page, clause by clause.'
  for (let n = 1; n <= PAGES; n++) {
    const page = doc.addPage([595.28, 841.89])
    page.drawRectangle({ x: 50, y: 760, width: 495, height: 40, color: rgb(0.12, 0.25, 0.82) })
    page.drawText(`Agreement - page ${n} of ${PAGES}`, { x: 60, y: 772, size: 18, font, color: rgb(1, 1, 1) })
    for (let i = 0; i < 40; i++) page.drawText(`${i + 1}. ${line}`, { x: 50, y: 730 - i * 17, size: 10, font })
  }
  return doc.save()
}

const mb = (bytes: number) => (bytes / 1048576).toFixed(0)

it('exports 200 pages as a PNG archive', async () => {
  await useDocument.getState().open({ name: 'bench.pdf', bytes: await makeDocument(), origin: { kind: 'local' } })
  expect(useDocument.getState().status).toBe('ready')
  let archive = 0
  vi.spyOn(platform, 'saveFile').mockImplementation(async (bytes, name) => {
    archive = (bytes as Uint8Array).byteLength
    return { name }
  })

  await commands.startMemory()
  const started = performance.now()
  await exportImages('png', 'all')
  const seconds = (performance.now() - started) / 1000
  const { baseline, peak } = await commands.stopMemory()

  expect(useToasts.getState().items.map((t) => t.title.en)).toEqual(['Saved'])
  console.log(
    `page-export: ${PAGES} A4 pages at 200 ppi (1653 x 2338) as a PNG archive of ${mb(archive)} MB: ` +
      `wall ${seconds.toFixed(1)} s (${((seconds * 1000) / PAGES).toFixed(0)} ms a page); ` +
      `browser memory peak ${mb(peak.total)} MB (+${mb(peak.total - baseline.total)} MB over ${mb(baseline.total)} MB before), ` +
      `largest process peak ${mb(peak.largest)} MB`,
  )
})
