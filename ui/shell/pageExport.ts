// Exports the open document as page pictures (one page, or all pages in a ZIP archive) or as text.
import { storedZip } from '../core/zipArchive'
import type { PDFDocumentProxy } from '../core/pdfjs'
import { buildSigned, signedBytes } from '../signing/signedExport'
import { runBusy } from '../core/busy'
import { destroyPdf, loadPdf, useDocument } from '../core/documentStore'
import { archiveEntryNames, pageFileName } from '../core/exportNames'
import { pickText, same, type Bilingual } from '../core/lang'
import { platform, type FileType, type SavedFile } from '../core/platform'
import { readTextContent } from '../core/textContent'
import { reorderPageText } from '../core/textReorder'
import { toast } from '../core/toasts'
import { safeFileName, stripPdfExtension } from '../core/utils'
import { useView } from '../core/viewStore'

export type ImageFormat = 'png' | 'jpeg'
export type ExportKind = ImageFormat | 'zip' | 'txt'

export const exportFileTypes: Record<ExportKind, { description: Bilingual; extensions: string[]; mime: string }> = {
  png: { description: same('PNG'), extensions: ['png'], mime: 'image/png' },
  jpeg: { description: same('JPEG'), extensions: ['jpg', 'jpeg'], mime: 'image/jpeg' },
  zip: { description: same('ZIP'), extensions: ['zip'], mime: 'application/zip' },
  txt: { description: { en: 'Text', he: 'טקסט' }, extensions: ['txt'], mime: 'text/plain' },
}

/** The file type handed to the save dialog, described in the current language. */
export function exportFileType(kind: ExportKind): FileType {
  const type = exportFileTypes[kind]
  return { description: pickText(type.description), extensions: type.extensions, mime: type.mime }
}

export const PIXELS_PER_INCH = 200
export const PIXEL_CAP = 40_000_000
export const JPEG_QUALITY = 0.92
export const PAGE_BACKGROUND = '#ffffff'
const imageExtension: Record<ImageFormat, string> = { png: '.png', jpeg: '.jpg' }

export const exportTexts = {
  busy: { en: 'Exporting…', he: 'מייצא…' },
  page: { en: 'page', he: 'עמוד' },
  images: { en: 'images', he: 'תמונות' },
  saved: { en: 'Saved', he: 'הקובץ נשמר' },
  showInFolder: { en: 'Show in folder', he: 'הצגה בתיקייה' },
  failed: { en: "Couldn't export", he: 'הייצוא נכשל' },
  noText: { en: 'The document has no text to export', he: 'אין במסמך טקסט לייצוא' },
  probablyScan: { en: 'It is probably a scan (pictures of pages)', he: 'כנראה שזו סריקה (תמונות של עמודים)' },
} satisfies Record<string, Bilingual>

/**
 * Runs `task` on the document to render from: the loaded one, or, while stamps exist, a
 * temporary load of the signed copy, released afterwards whatever happens.
 */
export async function withExportDocument<T>(task: (pdf: PDFDocumentProxy) => Promise<T>): Promise<T> {
  const { file, pdf, stamps } = useDocument.getState()
  if (!file || !pdf) throw new Error('no document')
  if (stamps.length === 0) return task(pdf)
  const signed = await buildSigned()
  // Nothing was drawn (only empty text boxes): these are the file's own bytes, which may need a password.
  if (signed.kind === 'unchanged') return task(pdf)
  const temporary = await loadPdf(signedBytes(signed))
  try {
    return await task(temporary)
  } finally {
    destroyPdf(temporary)
  }
}

/** The raster size of a page of w × h page units: 200 ppi, or less to stay under the pixel cap. */
export function exportScale(width: number, height: number): number {
  const scale = PIXELS_PER_INCH / 72
  const area = width * height
  return area * scale * scale > PIXEL_CAP ? Math.sqrt(PIXEL_CAP / area) : scale
}

/** Renders page `n` over white and encodes it; one raster exists at a time. */
export function renderPageImage(pdf: PDFDocumentProxy, n: number, format: ImageFormat): Promise<Uint8Array> {
  return renderPageAt(pdf, n, exportScale, exportFileTypes[format].mime)
}

/**
 * Page `n` of `pdf` over white at the scale `scaleOf` gives its size in page units, encoded as
 * `mime`; the raster is freed before this returns.
 */
export async function renderPageAt(
  pdf: PDFDocumentProxy,
  n: number,
  scaleOf: (width: number, height: number) => number,
  mime: string,
  intent?: 'print',
): Promise<Uint8Array> {
  const page = await pdf.getPage(n)
  const canvas = document.createElement('canvas')
  try {
    const { width, height } = page.getViewport({ scale: 1 })
    const viewport = page.getViewport({ scale: scaleOf(width, height) })
    canvas.width = Math.max(1, Math.floor(viewport.width))
    canvas.height = Math.max(1, Math.floor(viewport.height))
    const context = canvas.getContext('2d', { alpha: false })
    if (!context) throw new Error('image')
    context.fillStyle = PAGE_BACKGROUND
    context.fillRect(0, 0, canvas.width, canvas.height)
    await page.render({ canvas, canvasContext: context, viewport, background: PAGE_BACKGROUND, intent }).promise
    const blob = await new Promise<Blob | null>((resolve) =>
      canvas.toBlob(resolve, mime, mime === 'image/jpeg' ? JPEG_QUALITY : undefined),
    )
    if (!blob || blob.size === 0) throw new Error('image')
    return new Uint8Array(await blob.arrayBuffer())
  } finally {
    // Frees the raster at once rather than when the element is collected.
    canvas.width = 0
    canvas.height = 0
    page.cleanup()
  }
}

function currentPath(): string | undefined {
  const origin = useDocument.getState().file?.origin
  return origin?.kind === 'local' ? (origin.path ?? undefined) : undefined
}

function reportSaved(saved: SavedFile | null | undefined): void {
  if (!saved) return
  const path = saved.path
  const reveal = platform.reveal
  toast('success', exportTexts.saved, {
    body: same(saved.name),
    action: path && reveal ? { label: exportTexts.showInFolder, run: () => void reveal(path) } : null,
  })
}

function reportFailure(error: unknown): void {
  console.warn('export:', error)
  const message = error instanceof Error ? error.message : String(error)
  toast('error', exportTexts.failed, { body: message ? same(message) : null })
}

/** The current page (or the only page) as one picture, or all pages as pictures in a ZIP archive. */
export async function exportImages(format: ImageFormat, which: 'page' | 'all'): Promise<void> {
  const file = useDocument.getState().file
  if (!file) return
  const base = stripPdfExtension(file.name)
  const word = pickText(exportTexts.page)
  const extension = imageExtension[format]
  try {
    await runBusy(exportTexts.busy, async () => {
      const pageCount = useDocument.getState().pdf?.numPages ?? 0
      if (which === 'page' || pageCount === 1) {
        const n = which === 'page' ? useView.getState().page : 1
        const picture = await withExportDocument((pdf) => renderPageImage(pdf, n, format))
        const name = pageFileName(base, word, String(n), extension)
        reportSaved(await platform.saveFile(picture, name, exportFileType(format), currentPath()))
        return
      }
      const mtime = new Date()
      const names = archiveEntryNames(base, word, pageCount, extension)
      const entries: { name: string; bytes: Uint8Array }[] = []
      await withExportDocument(async (pdf) => {
        for (let r = 1; r <= pageCount; r++) entries.push({ name: names[r - 1], bytes: await renderPageImage(pdf, r, format) })
      })
      const archive = storedZip(entries, mtime)
      const name = safeFileName(`${base} - ${pickText(exportTexts.images)}`, '.zip')
      reportSaved(await platform.saveFile(archive, name, exportFileType('zip'), currentPath()))
    })
  } catch (error) {
    reportFailure(error)
  }
}

/** The loaded document's text (never the stamps), pages in order, as a UTF-8 file with a BOM. */
export async function exportText(): Promise<void> {
  const { file, pdf } = useDocument.getState()
  if (!file || !pdf) return
  const base = stripPdfExtension(file.name)
  try {
    await runBusy(exportTexts.busy, async () => {
      const pages: string[] = []
      for (let n = 1; n <= pdf.numPages; n++) {
        const page = await pdf.getPage(n)
        const text = reorderPageText(await readTextContent(page))
        if (text) pages.push(text)
      }
      const text = pages.join('\n\n')
      if (!text) {
        toast('info', exportTexts.noText, { body: exportTexts.probablyScan })
        return
      }
      const bytes = new TextEncoder().encode(`\uFEFF${text}\n`)
      reportSaved(await platform.saveFile(bytes, safeFileName(base, '.txt'), exportFileType('txt'), currentPath()))
    })
  } catch (error) {
    reportFailure(error)
  }
}
