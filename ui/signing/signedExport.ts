// Build signed document: the open PDF with every placed item drawn into its pages as an image.
import { dataUrlToBytes } from '../core/utils'
import { useDocument } from '../core/documentStore'
import { textBoxRaster } from './raster/textBoxRaster'
import { textBoxColor, textBoxDir, textBoxFontSize, type Stamp } from './stamp'

/** What the rendering library tells about a page as the user saw it (its scale-1 viewport). */
export type PageView = { viewBox: number[]; rotation: number; userUnit?: number }

/** The part of the rendering library's loaded document the export reads. */
export type PageViews = {
  getPage(pageNumber: number): Promise<{ getViewport(params: { scale: number }): PageView }>
}

export type SigningSource = {
  /** The file's bytes exactly as opened. */
  bytes: Uint8Array
  /** The password that unlocked the file, if one was needed. */
  password?: string | null
  pdf: PageViews
  stamps: readonly Stamp[]
}

/** One picture to draw, in page units. */
export type ExportItem = { page: number; x: number; y: number; width: number; height: number; image: string }

export const signedProducer = 'Nibora'

/** The open document with its stamps drawn in; the file's own bytes when nothing is to be drawn. */
export async function buildSignedDocument(source: SigningSource = openDocument()): Promise<Uint8Array> {
  const items = await exportItems(source.stamps)
  if (items.length === 0) return source.bytes
  return drawItems(source, items)
}

function openDocument(): SigningSource {
  const { file, pdf, password, stamps } = useDocument.getState()
  if (!file || !pdf) throw new Error('no document')
  return { bytes: file.bytes, password, pdf, stamps }
}

/** Image stamps as they are, text boxes as their raster (with the raster's height), empty text boxes left out. */
export async function exportItems(stamps: readonly Stamp[]): Promise<ExportItem[]> {
  const items: ExportItem[] = []
  for (const stamp of stamps) {
    const { page, x, y, width } = stamp
    if (stamp.kind !== 'textbox') {
      items.push({ page, x, y, width, height: stamp.height, image: stamp.image })
      continue
    }
    const text = stamp.text ?? ''
    if (text.trim() === '') continue
    const raster = await textBoxRaster(text, width, stamp.fontSize ?? textBoxFontSize, stamp.dir ?? textBoxDir, stamp.color ?? textBoxColor)
    items.push({ page, x, y, width, height: raster.height, image: raster.image })
  }
  return items
}

/**
 * The PDF user-space point shown at (u, v) page units: the inverse of the scale-1 viewport.
 * The user unit divides first, so that a page unit stays what the user saw.
 */
export function toPdfPoint(view: PageView, u: number, v: number): { x: number; y: number } {
  const [x0, y0, x1, y1] = view.viewBox
  const k = view.userUnit || 1
  const a = u / k
  const b = v / k
  switch (normalRotation(view.rotation)) {
    case 90:
      return { x: x0 + b, y: y0 + a }
    case 180:
      return { x: x1 - a, y: y0 + b }
    case 270:
      return { x: x1 - b, y: y1 - a }
    default:
      return { x: x0 + a, y: y1 - b }
  }
}

export function normalRotation(rotation: number): 0 | 90 | 180 | 270 {
  return ((((rotation % 360) + 360) % 360) as 0 | 90 | 180 | 270)
}

async function drawItems(source: SigningSource, items: readonly ExportItem[]): Promise<Uint8Array> {
  // The writing library is large; it is fetched the first time a signed copy is made.
  const { PDFDocument, degrees } = await import('@cantoo/pdf-lib')
  // Without updateMetadata: false loading would stamp the library's own producer and dates.
  const doc = await PDFDocument.load(source.bytes, { password: source.password ?? '', updateMetadata: false })

  const images = new Map<string, Promise<Awaited<ReturnType<typeof doc.embedPng>>>>()
  const embed = (url: string) => {
    let image = images.get(url)
    if (!image) {
      const bytes = dataUrlToBytes(url)
      image = url.startsWith('data:image/jpeg') ? doc.embedJpg(bytes) : doc.embedPng(bytes)
      images.set(url, image)
    }
    return image
  }

  const views = new Map<number, PageView>()
  for (const item of items) {
    let view = views.get(item.page)
    if (!view) {
      view = (await source.pdf.getPage(item.page)).getViewport({ scale: 1 })
      views.set(item.page, view)
    }
    const image = await embed(item.image)
    const k = view.userUnit || 1
    const corner = toPdfPoint(view, item.x, item.y + item.height)
    // drawImage writes q, translate, rotate, scale, Do, Q: the counter-rotation cancels the page's own.
    doc.getPage(item.page - 1).drawImage(image, {
      x: corner.x,
      y: corner.y,
      width: item.width / k,
      height: item.height / k,
      rotate: degrees(normalRotation(view.rotation)),
    })
  }

  // Written as a UTC PDF date; title, author, creator and creation date stay as they were.
  doc.setModificationDate(new Date())
  doc.setProducer(signedProducer)
  return doc.save()
}
