// Build signed document: the open PDF with every placed item drawn into its pages as an image.
import type { PDFDocument, PDFImage, PDFPage } from '@cantoo/pdf-lib'
import { dataUrlToBytes, joinBytes } from '../core/utils'
import { useDocument } from '../core/documentStore'
import { textBoxRaster } from './raster/textBoxRaster'
import { textBoxColor, textBoxDir, textBoxFontSize, type Stamp } from './stamp'

/** What the rendering library tells about a page as the user saw it (its scale-1 viewport). */
export type PageView = { viewBox: number[]; rotation: number; userUnit?: number }

/** The part of the rendering library's loaded document the export reads. */
export type PageViews = {
  getPage(pageNumber: number): Promise<PageShown>
}

/** A page as the rendering library loaded it: its viewport, and the object that is its dictionary (when it knows it). */
export type PageShown = {
  getViewport(params: { scale: number }): PageView
  ref?: { num: number; gen: number } | null
}

export type SigningSource = {
  /** The file's bytes exactly as opened. */
  bytes: Uint8Array
  /** The password that unlocked the file, if one was needed. */
  password?: string | null
  pdf: PageViews
  stamps: readonly Stamp[]
  /** Write the whole file even where an update of the source would do (comparisons, benchmarks). */
  whole?: boolean
}

/** One picture to draw, in page units. */
export type ExportItem = { page: number; x: number; y: number; width: number; height: number; image: string }

/**
 * A signed copy: the source's own bytes when nothing was drawn, a file written whole, or the source
 * followed by an update. An update is handed over in its two parts, so that a save can send only the
 * update and copy the source from the disk; `signedBytes` joins them where one piece is needed.
 */
export type SignedDocument =
  | { kind: 'unchanged'; bytes: Uint8Array }
  | { kind: 'whole'; bytes: Uint8Array }
  | { kind: 'update'; source: Uint8Array; update: Uint8Array }

export const signedProducer = 'Nibora'

/** Sources fetched from the rendering library for one build: nobody else holds them, so a join may take their memory over. */
const ownSources = new WeakSet<Uint8Array>()

/** The open document with its stamps drawn in, in one piece; the file's own bytes when nothing is to be drawn. */
export async function buildSignedDocument(source?: SigningSource): Promise<Uint8Array> {
  return signedBytes(await buildSigned(source))
}

/**
 * The signed copy in one piece. A source fetched for the build is moved into the joined buffer (it
 * is detached afterwards), so a whole document is held once; a caller's own bytes are copied.
 */
export function signedBytes(signed: SignedDocument): Uint8Array {
  if (signed.kind !== 'update') return signed.bytes
  const { source, update } = signed
  const buffer = source.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }
  const movable = ownSources.has(source) && source.byteOffset === 0 && source.byteLength === buffer.byteLength && typeof buffer.transfer === 'function'
  ownSources.delete(source)
  if (!movable) return joinBytes(source, update)
  // The source is detached by the move: its length is read first.
  const length = source.length
  const joined = new Uint8Array(buffer.transfer!(length + update.length))
  joined.set(update, length)
  return joined
}

/** The signed copy, its update apart from the source where it is one, so that a save can copy the source from the file on disk. */
export async function buildSigned(given?: SigningSource): Promise<SignedDocument> {
  const source = given ?? (await openDocument())
  const items = await exportItems(source.stamps)
  if (items.length === 0) return { kind: 'unchanged', bytes: source.bytes }
  return drawItems(source, items)
}

/** The open document as it is now; its bytes come back from the rendering library, which holds the only copy. */
async function openDocument(): Promise<SigningSource> {
  const { file, pdf, password, stamps } = useDocument.getState()
  if (!file || !pdf) throw new Error('no document')
  const bytes = await useDocument.getState().originalBytes()
  ownSources.add(bytes)
  return { bytes, password, pdf, stamps }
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

async function drawItems(source: SigningSource, items: readonly ExportItem[]): Promise<SignedDocument> {
  // The writing library is large; it is fetched the first time a signed copy is made.
  const [{ PDFDocument, ParseSpeeds }, { appendPlan, openForUpdate, UnreadableSource }] = await Promise.all([import('@cantoo/pdf-lib'), import('./incrementalUpdate')])
  // Stamps are appended as an update where every reader follows the file's cross-references the
  // same way; an encrypted file is written whole, because its copy is written without encryption.
  const plan = source.whole ? null : appendPlan(source.bytes)
  if (plan?.appendable) {
    // Only the objects the drawing touches are read. Should anything of the file not read that
    // way, nothing is lost: the file is parsed and written whole, as it always could be.
    try {
      const { doc, snapshot, page } = openForUpdate(source.bytes, plan)
      // The very page the user saw: no walk through the page tree, which could read thousands of pages.
      await draw(doc, source, items, (_index, shown) => {
        if (!shown.ref) throw new UnreadableSource('the rendering library did not name the page')
        return page(shown.ref)
      })
      const update = await doc.saveIncremental(snapshot, { useObjectStreams: plan.stream })
      return { kind: 'update', source: source.bytes, update }
    } catch (error) {
      // A picture that cannot be embedded fails the whole save the same way: reported once, from here.
      if (error instanceof PictureNotEmbedded) throw error.reason
      // Written whole below; the log says why, since a later failure there would otherwise hide this one.
      console.warn('save: the update could not be built, the copy is written whole:', error)
    }
  }
  // Without updateMetadata: false loading would stamp the library's own producer and dates. The
  // library pauses for a timer every so many objects; each pause costs at least 4 ms in a browser,
  // so it pauses every 1500 (a few tens of milliseconds of work) rather than every 100.
  const doc = await PDFDocument.load(source.bytes, { password: source.password ?? '', updateMetadata: false, parseSpeed: ParseSpeeds.Fast })
  try {
    await draw(doc, source, items, (index) => doc.getPage(index))
  } catch (error) {
    throw error instanceof PictureNotEmbedded ? error.reason : error
  }
  return { kind: 'whole', bytes: await doc.save() }
}

/** A picture the writing library could not take (not a PNG or JPEG it can read): no other way of writing the copy helps. */
class PictureNotEmbedded extends Error {
  constructor(readonly reason: unknown) {
    super(reason instanceof Error ? reason.message : String(reason))
  }
}

/** Draws the items on the pages `pageAt` gives (from 0), then sets the producer and modification date. */
async function draw(doc: PDFDocument, source: SigningSource, items: readonly ExportItem[], pageAt: (index: number, shown: PageShown) => PDFPage): Promise<void> {
  const { degrees } = await import('@cantoo/pdf-lib')
  const images = new Map<string, Promise<PDFImage>>()
  const embed = (url: string) => {
    let image = images.get(url)
    if (!image) {
      const decode = async () => {
        const bytes = dataUrlToBytes(url)
        return url.startsWith('data:image/jpeg') ? doc.embedJpg(bytes) : doc.embedPng(bytes)
      }
      image = decode().catch((error: unknown) => {
        throw new PictureNotEmbedded(error)
      })
      images.set(url, image)
    }
    return image
  }

  const shownPages = new Map<number, { shown: PageShown; view: PageView }>()
  for (const item of items) {
    let known = shownPages.get(item.page)
    if (!known) {
      const shown = await source.pdf.getPage(item.page)
      known = { shown, view: shown.getViewport({ scale: 1 }) }
      shownPages.set(item.page, known)
    }
    const { shown, view } = known
    const image = await embed(item.image)
    const k = view.userUnit || 1
    const corner = toPdfPoint(view, item.x, item.y + item.height)
    // drawImage writes q, translate, rotate, scale, Do, Q: the counter-rotation cancels the page's own.
    pageAt(item.page - 1, shown).drawImage(image, {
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
}
