// Writing lines of text into PDF pages with pdf-lib: Hebrew and Latin in one line (Noto Sans Hebrew,
// embedded as subsets), right-to-left runs put in visual order, boxes given in page units (the page as
// displayed, rotation applied, origin top-left, y down) and mapped into the page's own space.
import fontkit from '@pdf-lib/fontkit'
import { readFile } from 'node:fs/promises'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { degrees, rgb, type PDFDocument, type PDFFont, type PDFPage } from 'pdf-lib'

// bidi-js is a CommonJS module whose export is the factory itself.
const bidi = (createRequire(import.meta.url)('bidi-js') as typeof import('bidi-js').default)()
const fontFolder = join(dirname(createRequire(import.meta.url).resolve('@fontsource/noto-sans-hebrew/package.json')), 'files')

// Fontsource splits the face by script; a character is drawn with the first file that has it.
const FONT_FILES = ['hebrew', 'latin', 'latin-ext'].map((subset) => `noto-sans-hebrew-${subset}-400-normal.woff`)
let fontBytes: Promise<Uint8Array[]> | null = null
const loadFontBytes = () => (fontBytes ??= Promise.all(FONT_FILES.map((name) => readFile(join(fontFolder, name)))))

export type Writer = { fonts: PDFFont[]; fallback: PDFFont }

/** Embeds the fonts into `pdf` (subsets, so only the characters used travel with the file). */
export async function textWriter(pdf: PDFDocument): Promise<Writer> {
  pdf.registerFontkit(fontkit)
  const fonts: PDFFont[] = []
  for (const bytes of await loadFontBytes()) fonts.push(await pdf.embedFont(bytes, { subset: true }))
  return { fonts, fallback: fonts[1] }
}

type Run = { text: string; font: PDFFont }

const hebrew = /[\u0590-\u05FF\uFB1D-\uFB4F]/

function fontFor(writer: Writer, c: string): PDFFont | null {
  const code = c.codePointAt(0) ?? 0
  for (const font of writer.fonts) if (font.getCharacterSet().includes(code)) return font
  return null
}

/** The line in visual order (left to right), cut into runs of one font; characters no font has become "?". */
export function visualRuns(writer: Writer, text: string): Run[] {
  const clean = text.replace(/[\u0000-\u001f\u007f]/g, ' ')
  const levels = bidi.getEmbeddingLevels(clean, hebrew.test(clean) ? 'auto' : 'ltr')
  const mirrored = bidi.getMirroredCharactersMap(clean, levels.levels)
  const units = clean.split('').map((c, i) => mirrored.get(i) ?? c)
  // A pair of surrogates inside a reversed run comes out swapped: put each pair back.
  const reordered = bidi.getReorderedIndices(clean, levels).map((i: number) => units[i]).join('')
  const visual = Array.from(reordered.replace(/([\uDC00-\uDFFF])([\uD800-\uDBFF])/g, '$2$1'))
  const runs: Run[] = []
  for (const c of visual) {
    const font = fontFor(writer, c)
    const shown = font ? c : '?'
    const chosen = font ?? writer.fallback
    const last = runs[runs.length - 1]
    if (last && last.font === chosen) last.text += shown
    else runs.push({ text: shown, font: chosen })
  }
  // pdf-lib lays a Hebrew run out right to left itself: hand such runs over in reading order.
  return runs.map((run) => (hebrew.test(run.text) ? { ...run, text: Array.from(run.text).reverse().join('') } : run))
}

export type Box = { page: number; x: number; y: number; width: number; height: number }
export type TextInBox = Box & { text: string; size?: number; align?: string }

/** Maps a point of the displayed page (top-left origin, y down) to the page's own space. */
export function toPageSpace(page: PDFPage, u: number, v: number): { x: number; y: number; rotation: number } {
  const box = page.getCropBox()
  const rotation = ((page.getRotation().angle % 360) + 360) % 360
  const { x: x0, y: y0, width: w, height: h } = box
  const point =
    rotation === 90 ? { x: x0 + v, y: y0 + u }
    : rotation === 180 ? { x: x0 + w - u, y: y0 + v }
    : rotation === 270 ? { x: x0 + w - v, y: y0 + h - u }
    : { x: x0 + u, y: y0 + h - v }
  return { ...point, rotation }
}

/** The displayed size of a page (its crop box, turned with its rotation). */
export function displayedSize(page: PDFPage): { width: number; height: number } {
  const { width, height } = page.getCropBox()
  const rotation = ((page.getRotation().angle % 360) + 360) % 360
  return rotation === 90 || rotation === 270 ? { width: height, height: width } : { width, height }
}

const MIN_SIZE = 4

/**
 * Writes `text` on one line inside the box: at `size` (or the smaller of 14 and 0.8 times the height),
 * made smaller when it would not fit the width, centred vertically, at the left edge for `left`, the
 * right edge for `right`, centred otherwise.
 */
export function writeInBox(page: PDFPage, writer: Writer, item: TextInBox): void {
  const runs = visualRuns(writer, item.text)
  const widthAt = (size: number) => runs.reduce((sum, run) => sum + run.font.widthOfTextAtSize(run.text, size), 0)
  const pad = Math.min(2, item.width * 0.05)
  let size = item.size && item.size > 0 ? item.size : Math.min(14, item.height * 0.8)
  size = Math.min(size, item.height)
  const natural = widthAt(size)
  if (natural > item.width - 2 * pad && natural > 0) size = Math.max(MIN_SIZE, (size * (item.width - 2 * pad)) / natural)
  const total = widthAt(size)
  let u =
    item.align === 'left' ? item.x + pad
    : item.align === 'right' ? item.x + item.width - pad - total
    : item.x + (item.width - total) / 2
  // Cap height of the face is about 0.7 em: this centres the letters, not the line box.
  const v = item.y + item.height / 2 + size * 0.35
  for (const run of runs) {
    const at = toPageSpace(page, u, v)
    page.drawText(run.text, { x: at.x, y: at.y, size, font: run.font, color: rgb(0.05, 0.07, 0.2), rotate: degrees(at.rotation) })
    u += run.font.widthOfTextAtSize(run.text, size)
  }
}
