// Printing the open document with its placed items drawn in (the same result as saving a signed
// copy): the platform's print operation asks for one page picture at a time, rendered at the
// printer's resolution, so a long document never holds more than one page picture.
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { runBusy } from '../../core/busy'
import { measurePages, useDocument } from '../../core/documentStore'
import { same, type Bilingual } from '../../core/lang'
import { renderPageAt, withExportDocument, PIXEL_CAP } from '../pageExport'
import { platform } from '../../core/platform'
import { toast } from '../../core/toasts'

export const printTexts = {
  print: { en: 'Print…', he: 'הדפסה…' },
  busy: { en: 'Printing…', he: 'מדפיס…' },
  failed: { en: "Couldn't print", he: 'ההדפסה נכשלה' },
} satisfies Record<string, Bilingual>

/** The finest resolution pages are printed at, in pixels per inch. */
export const MAX_PRINT_PPI = 300

/** The render scale of a w × h page at `ppi`, limited to 300 ppi and to the pixel cap of page exports. */
export function printScale(width: number, height: number, ppi: number): number {
  const wanted = Math.min(Number.isFinite(ppi) && ppi > 0 ? ppi : MAX_PRINT_PPI, MAX_PRINT_PPI) / 72
  const area = width * height
  return area * wanted * wanted > PIXEL_CAP ? Math.sqrt(PIXEL_CAP / area) : wanted
}

/** Page `n` of `pdf` over white at `ppi` (see printScale), encoded; the raster is freed before this returns. */
export function renderPrintPage(pdf: PDFDocumentProxy, n: number, ppi: number, mime: 'image/png' | 'image/jpeg'): Promise<Uint8Array> {
  return renderPageAt(pdf, n, (width, height) => printScale(width, height, ppi), mime, 'print')
}

/** Prints the open document through the system's print dialog. */
export async function printDocument(): Promise<void> {
  const { file, pdf } = useDocument.getState()
  const print = platform.print
  if (!file || !pdf || !print) return
  try {
    await runBusy(printTexts.busy, () =>
      withExportDocument(async (doc) => {
        const pages = await measurePages(doc)
        await print({ title: file.name, pages, render: (n, ppi, mime) => renderPrintPage(doc, n, ppi, mime) })
      }),
      { still: true },
    )
  } catch (error) {
    console.warn('print:', error)
    const message = error instanceof Error ? error.message : String(error)
    toast('error', printTexts.failed, { body: message ? same(message) : null })
  }
}
