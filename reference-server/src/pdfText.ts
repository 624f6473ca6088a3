// The text of a stored PDF with positions, read with PDF.js (its legacy build, in this thread: no
// worker, no eval). Positions are page units: the page as displayed at zoom 1 with its rotation
// applied, origin top-left, y down, 1/72 inch. Lines come out in logical reading order, each character
// with the horizontal extent it covers on the page.
import { createRequire } from 'node:module'
import { drawingOrder } from './pdfBidi.ts'

// PDF.js 6 expects Promise.withResolvers, which Node 20 lacks.
const promiseStatics = Promise as unknown as { withResolvers?: () => unknown }
promiseStatics.withResolvers ??= function <T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((a, b) => {
    resolve = a
    reject = b
  })
  return { promise, resolve, reject }
}

export type Glyph = { c: string; x0: number; x1: number }

export type TextLine = {
  /** The line in logical order; pieces far apart are joined with one space. */
  text: string
  /** One entry per UTF-16 unit of `text`: where it stands on the page (inserted spaces span the gap). */
  glyphs: Glyph[]
  /** Top and bottom of the line's text, and the size of its largest font. */
  top: number
  bottom: number
  baseline: number
  size: number
  rtl: boolean
  /** Left and right ends of the line's text. */
  left: number
  right: number
}

export type TextPage = { number: number; width: number; height: number; lines: TextLine[] }

export type PdfText = { pages: TextPage[] }

/** The PDF could not be read at all (not a PDF, encrypted, or PDF.js itself failed). */
export class TextUnavailableError extends Error {}

type PdfJs = typeof import('pdfjs-dist/legacy/build/pdf.mjs')
let pdfjsModule: Promise<PdfJs> | null = null
const loadPdfJs = () => (pdfjsModule ??= import('pdfjs-dist/legacy/build/pdf.mjs'))

// bidi-js is a CommonJS module whose export is the factory itself.
const bidi = (createRequire(import.meta.url)('bidi-js') as typeof import('bidi-js').default)()
const rtlChar = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/

// Relative advance widths (in ems) of a sans-serif face, to place characters inside a piece whose
// total width PDF.js gives but whose glyph positions it does not.
function emWidth(c: string): number {
  if (c === ' ') return 0.278
  if (c === '_') return 0.556
  if (/[il.,:;'|!`\[\]()]/.test(c)) return 0.28
  if (/[mwMW@]/.test(c)) return 0.86
  if (/[A-Z]/.test(c)) return 0.68
  if (/[0-9]/.test(c)) return 0.556
  if (rtlChar.test(c)) return 0.58
  return 0.52
}

type Piece = { glyphs: Glyph[]; top: number; bottom: number; baseline: number; size: number; rtlCount: number }

type TextItem = { str: string; dir: string; width: number; height: number; transform: number[] }

/**
 * Reads every page's text. Pieces whose text runs across the displayed page (rotated text on an
 * upright page) are kept only when they run left to right or right to left on screen.
 */
export async function extractPdfText(bytes: Uint8Array, options: { maxPages?: number } = {}): Promise<PdfText> {
  let pdfjs: PdfJs
  try {
    pdfjs = await loadPdfJs()
  } catch (error) {
    throw new TextUnavailableError('PDF.js could not be loaded: ' + String(error))
  }
  let task: ReturnType<PdfJs['getDocument']>
  let document: Awaited<ReturnType<PdfJs['getDocument']>['promise']>
  try {
    // PDF.js takes over the buffer it is given: hand it a copy.
    task = pdfjs.getDocument({
      data: new Uint8Array(bytes),
      // Text only: no fetching, no WebAssembly decoders, no canvas. PDF.js 6 never evaluates code.
      useWorkerFetch: false,
      useWasm: false,
      isOffscreenCanvasSupported: false,
      isImageDecoderSupported: false,
      disableFontFace: true,
      useSystemFonts: false,
      stopAtErrors: false,
      verbosity: 0,
    })
    document = await task.promise
  } catch (error) {
    throw new TextUnavailableError('the PDF could not be read: ' + String(error))
  }
  try {
    const pages: TextPage[] = []
    const count = Math.min(document.numPages, options.maxPages ?? 500)
    for (let number = 1; number <= count; number++) {
      const page = await document.getPage(number)
      const viewport = page.getViewport({ scale: 1 })
      const content = await page.getTextContent()
      const pieces: Piece[] = []
      for (const raw of content.items) {
        if (!('str' in raw)) continue
        const piece = placePiece(raw as TextItem, viewport.transform)
        if (piece) pieces.push(piece)
      }
      pages.push({ number, width: viewport.width, height: viewport.height, lines: linesOf(pieces) })
      page.cleanup()
    }
    return { pages }
  } finally {
    await task.destroy()
  }
}

function apply(m: number[], x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]
}

/** A text item's glyphs with their displayed extents, left to right as drawn; null when not horizontal on screen. */
function placePiece(item: TextItem, view: number[]): Piece | null {
  const chars = drawingOrder(item.str, item.dir)
  if (chars.length === 0 || !chars.some((c) => c.trim())) return null
  const [a, b, c, d, e, f] = item.transform
  const size = Math.hypot(c, d) || item.height || Math.hypot(a, b)
  if (!(size > 0) || !(item.width > 0)) return null
  const along = Math.hypot(a, b) || 1
  const ux = a / along
  const uy = b / along
  // Displayed positions of the baseline's start and end, and of a point above the start.
  const [sx, sy] = apply(view, e, f)
  const [ex, ey] = apply(view, e + ux * item.width, f + uy * item.width)
  const [, ty] = apply(view, e - uy * size, f + ux * size)
  const dx = ex - sx
  const dy = ey - sy
  if (Math.abs(dy) > Math.abs(dx) * 0.05 || ty >= sy) return null
  const weights = chars.map(emWidth)
  const total = weights.reduce((sum, w) => sum + w, 0)
  const glyphs: Glyph[] = []
  let at = 0
  // On a page turned half way round, text drawn left to right runs right to left on screen.
  const forward = dx > 0
  const ordered = forward ? chars : [...chars].reverse()
  const orderedWeights = forward ? weights : [...weights].reverse()
  const left = Math.min(sx, ex)
  const span = Math.abs(dx)
  for (let i = 0; i < ordered.length; i++) {
    const x0 = left + (span * at) / total
    at += orderedWeights[i]
    glyphs.push({ c: ordered[i], x0, x1: left + (span * at) / total })
  }
  const height = sy - ty
  return {
    glyphs,
    baseline: sy,
    top: sy - height * 0.9,
    bottom: sy + height * 0.25,
    size: height,
    rtlCount: chars.filter((ch) => rtlChar.test(ch)).length,
  }
}

/** Groups pieces into lines by their baselines and puts each line's characters in logical order. */
function linesOf(pieces: Piece[]): TextLine[] {
  const sorted = [...pieces].sort((p, q) => p.baseline - q.baseline || p.glyphs[0].x0 - q.glyphs[0].x0)
  const groups: Piece[][] = []
  for (const piece of sorted) {
    const last = groups[groups.length - 1]
    if (last && Math.abs(last[0].baseline - piece.baseline) < Math.max(2, piece.size * 0.35)) last.push(piece)
    else groups.push([piece])
  }
  return groups.map((group) => {
    group.sort((p, q) => p.glyphs[0].x0 - q.glyphs[0].x0)
    // The visual line, left to right, with a space wherever pieces stand apart.
    const visual: Glyph[] = []
    for (const piece of group) {
      const previous = visual[visual.length - 1]
      const first = piece.glyphs[0]
      if (previous && previous.c !== ' ' && first.c !== ' ' && first.x0 - previous.x1 > piece.size * 0.15) {
        visual.push({ c: ' ', x0: previous.x1, x1: first.x0 })
      }
      visual.push(...piece.glyphs)
    }
    const rtlCount = group.reduce((sum, piece) => sum + piece.rtlCount, 0)
    const rtl = rtlCount > 0 && rtlCount * 2 >= visual.filter((g) => /\p{L}/u.test(g.c)).length
    const glyphs = rtlCount > 0 ? logicalOrder(visual, rtl) : visual
    // Characters outside the basic plane are two UTF-16 units; each unit keeps the glyph's place.
    const units: Glyph[] = glyphs.flatMap((g) => (g.c.length === 1 ? [g] : Array.from({ length: g.c.length }, () => g)))
    return {
      text: glyphs.map((g) => g.c).join(''),
      glyphs: units,
      top: Math.min(...group.map((p) => p.top)),
      bottom: Math.max(...group.map((p) => p.bottom)),
      baseline: group.reduce((sum, p) => sum + p.baseline, 0) / group.length,
      size: Math.max(...group.map((p) => p.size)),
      rtl,
      left: Math.min(...visual.map((g) => g.x0)),
      right: Math.max(...visual.map((g) => g.x1)),
    }
  })
}

const mirror: Record<string, string> = { '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<' }

/**
 * A visual line (left to right) back in logical order: the bidirectional algorithm's reordering is
 * applied to the visual sequence as if it were logical, which undoes it for the usual cases (right-to-left
 * words with numbers and Latin words inside). Brackets inside right-to-left runs were drawn mirrored.
 */
function logicalOrder(visual: Glyph[], rtl: boolean): Glyph[] {
  const text = visual.map((g) => (g.c.length === 1 ? g.c : '\uFFFD')).join('')
  const levels = bidi.getEmbeddingLevels(text, rtl ? 'rtl' : 'ltr')
  const order = bidi.getReorderedIndices(text, levels)
  return order.map((index: number) => {
    const glyph = visual[index]
    const mirrored = levels.levels[index] % 2 === 1 ? mirror[glyph.c] : undefined
    return mirrored ? { ...glyph, c: mirrored } : glyph
  })
}
