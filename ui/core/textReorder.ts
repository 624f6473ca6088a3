// Turns one page's positioned text pieces (PDF.js text content) into plain lines in logical
// reading order, for the text export, find and copying. A heuristic of its own for pieces in one
// direction; a piece holding both directions is turned back into logical order as a whole.
import bidiFactory from 'bidi-js'
import { pdfjsLevels, reorderByLevels } from './pdfBidi'

/** The fields of a PDF.js text item that the reordering reads. */
export type TextItemLike = {
  str: string
  dir?: string
  transform: number[]
  width: number
  height: number
  hasEOL?: boolean
}

/** A page's text content; marked-content entries (no `str`) are skipped. */
export type TextContentLike = { items: ReadonlyArray<TextItemLike | object> }

/**
 * One character of the result and where it came from: `item` counts the text items (those with a
 * `str`, as the text layer numbers its spans), `at` is the UTF-16 offset in that item's text; an
 * inserted space or line break has item −1.
 */
export type Glyph = { c: string; item: number; at: number }

/** A page's text with the source of each UTF-16 unit: `items[k]`, `offsets[k]` (item −1: inserted). */
export type MappedText = { text: string; items: Int32Array; offsets: Int32Array }

type Kind = 'rtl' | 'ltr' | 'neutral' | 'mixed'

type Piece = {
  str: string
  glyphs: Glyph[]
  x: number
  end: number
  y: number
  size: number
  dx: number
  dy: number
  kind: Kind
  reversed: boolean
}

const rtlChar = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/
const rtlCharAll = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/g
const strongChar = /[\p{L}\p{N}]/u
const letterAll = /\p{L}/gu
const numberChar = /\p{N}/u
const ltrStrong = /[\p{N}]|(?![\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF])\p{L}/u
const numberAdjacent = /^[#$%¢£¤¥°‰‱′″‴\u20A0-\u20CF]$/
const mirrors: Record<string, string> = {
  '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '«': '»', '»': '«',
}
const bidi = bidiFactory()

function rtlCount(text: string): number {
  return text.match(rtlCharAll)?.length ?? 0
}

/** Letters that are not right-to-left characters. */
function otherLetterCount(text: string): number {
  let count = 0
  for (const letter of text.match(letterAll) ?? []) if (!rtlChar.test(letter)) count++
  return count
}

function kindOf(text: string): Kind {
  if (rtlChar.test(text)) return ltrStrong.test(text) ? 'mixed' : 'rtl'
  return strongChar.test(text) ? 'ltr' : 'neutral'
}

const text = (glyphs: readonly Glyph[]) => glyphs.map((g) => g.c).join('')
const reverse = (glyphs: readonly Glyph[]) => [...glyphs].reverse()
const mirror = (glyphs: readonly Glyph[]) => glyphs.map((g) => (mirrors[g.c] ? { ...g, c: mirrors[g.c] } : g))

function glyphsOf(str: string, item: number): Glyph[] {
  const glyphs: Glyph[] = []
  let at = 0
  for (const c of str) {
    glyphs.push({ c, item, at })
    at += c.length
  }
  return glyphs
}

/**
 * A piece that holds both directions, in logical order for a line of the given direction: first the
 * glyphs are put back in the order they stand on the page (undoing PDF.js's own pass), then the
 * Unicode bidirectional algorithm is run backwards over them: its reordering applied to text in
 * drawing order gives the order it was written in, and characters of right-to-left runs take back
 * their unmirrored form.
 */
function logicalMixed(piece: Piece, rtlLine: boolean): Glyph[] {
  const glyphs = piece.glyphs
  // Characters outside the basic plane would be split by the UTF-16 based passes: keep the piece as it is.
  if (glyphs.some((g) => g.c.length > 1)) return piece.reversed ? mirror(glyphs) : glyphs
  const drawn = reorderByLevels(glyphs, pdfjsLevels(glyphs.map((g) => g.c.charCodeAt(0)), piece.reversed ? 1 : 0))
  const visual = text(drawn)
  const levels = bidi.getEmbeddingLevels(visual, rtlLine ? 'rtl' : 'ltr')
  const mirrored = bidi.getMirroredCharactersMap(visual, levels.levels)
  const shown = drawn.map((g, i) => (mirrored.has(i) ? { ...g, c: mirrored.get(i)! } : g))
  return bidi.getReorderedIndices(visual, levels).map((i) => shown[i])
}

function pieceGlyphs(piece: Piece, rtlLine: boolean): Glyph[] {
  if (piece.kind === 'mixed') return logicalMixed(piece, rtlLine)
  if (piece.kind === 'neutral') return mirror(reverse(piece.glyphs))
  return piece.reversed ? mirror(piece.glyphs) : piece.glyphs
}

function embedLtrGlyphs(chars: readonly Glyph[]): Glyph[] {
  const strong = (g: Glyph | undefined) => !!g && strongChar.test(g.c)
  let n = chars.findIndex(strong)
  if (n < 0) return mirror(reverse(chars))
  let r = chars.length
  while (!strong(chars[r - 1])) r--
  while (n > 0 && numberAdjacent.test(chars[n - 1].c) && numberChar.test(chars[n].c)) n--
  while (r < chars.length && numberAdjacent.test(chars[r].c) && numberChar.test(chars[r - 1].c)) r++
  return [...mirror(reverse(chars.slice(r))), ...chars.slice(n, r), ...mirror(reverse(chars.slice(0, n)))]
}

/**
 * A left-to-right run inside a right-to-left line: its core (first to last letter or digit, with
 * currency, percent, degree and prime signs touching a digit) keeps its order, while the
 * punctuation at its edges belongs to the sentence around it, so it changes sides and is mirrored.
 */
export function embedLtrRun(run: string): string {
  return text(embedLtrGlyphs(glyphsOf(run, -1)))
}

function isTextItem(item: object): item is TextItemLike {
  return 'str' in item && typeof (item as { str: unknown }).str === 'string'
}

function groupLines(content: TextContentLike): Piece[][] {
  const lines: Piece[][] = []
  let line: Piece[] = []
  const closeLine = () => {
    if (line.length) lines.push(line)
    line = []
  }
  let index = -1
  for (const item of content.items) {
    if (!isTextItem(item)) continue
    index++
    if (item.str) {
      const [a, b, c, d, e, f] = item.transform
      const u = Math.hypot(a, b) || 1
      const dx = a / u
      const dy = b / u
      const size = Math.hypot(c, d) || item.height || 10
      const x = e * dx + f * dy
      const y = f * dx - e * dy
      const previous = line[line.length - 1]
      if (
        previous &&
        (Math.abs(dx - previous.dx) > 0.01 || Math.abs(dy - previous.dy) > 0.01 || Math.abs(y - line[0].y) > 0.6 * size)
      ) {
        closeLine()
      }
      line.push({
        str: item.str,
        glyphs: glyphsOf(item.str, index),
        x,
        end: x + item.width,
        y,
        size,
        dx,
        dy,
        kind: kindOf(item.str),
        reversed: item.dir === 'rtl',
      })
    }
    if (item.hasEOL) closeLine()
  }
  closeLine()
  return lines
}

const markOnly = /^\p{M}+$/u

/**
 * Pointed text comes apart in some PDFs: a vowel point or accent drawn on its own (no advance) and
 * an empty space after it. The space goes; the mark joins the letter it stands over, after that
 * letter's own marks, so that words stay whole.
 */
function attachMarks(line: Piece[]): Piece[] {
  const isZeroSpace = (p: Piece) => /^\s+$/u.test(p.str) && Math.abs(p.end - p.x) < 0.01 * p.size
  const rest = line.filter((p) => !markOnly.test(p.str) && !isZeroSpace(p)).map((p) => ({ ...p, glyphs: [...p.glyphs] }))
  for (const mark of line.filter((p) => markOnly.test(p.str))) {
    // A mark is drawn from (about) the origin of its letter: it joins the letter whose origin is nearest,
    // the letters of a piece taken as equally wide.
    let best: { piece: Piece; at: number; distance: number } | null = null
    for (const piece of rest) {
      if (piece.kind === 'neutral') continue
      const bases = piece.glyphs.map((g, i) => (markOnly.test(g.c) ? -1 : i)).filter((i) => i >= 0)
      const step = (piece.end - piece.x) / (bases.length || 1)
      bases.forEach((_, k) => {
        const distance = Math.abs(piece.x + k * step - mark.x)
        if (!best || distance < best.distance) best = { piece, at: bases[piece.reversed ? bases.length - 1 - k : k], distance }
      })
    }
    const found = best as { piece: Piece; at: number; distance: number } | null
    if (!found || found.distance > mark.size) {
      rest.push(mark)
      continue
    }
    const host = found.piece
    let at = found.at + 1
    while (at < host.glyphs.length && markOnly.test(host.glyphs[at].c)) at++
    host.glyphs.splice(at, 0, ...mark.glyphs)
    host.str = host.glyphs.map((g) => g.c).join('')
  }
  return rest
}

/** Sorts a line by position and puts a space piece into every visible gap between words. */
function spacedLine(line: Piece[]): Piece[] {
  const sorted = attachMarks(line).sort((p, q) => p.x - q.x)
  const result: Piece[] = []
  sorted.forEach((piece, i) => {
    const previous = sorted[i - 1]
    if (
      previous &&
      piece.x - previous.end > 0.15 * Math.max(previous.size, piece.size) &&
      !/\s$/.test(previous.str) &&
      !/^\s/.test(piece.str)
    ) {
      const space = { c: ' ', item: -1, at: 0 }
      result.push({ ...piece, str: ' ', glyphs: [space], kind: 'neutral', reversed: false, x: previous.end, end: piece.x })
    }
    result.push(piece)
  })
  return result
}

// A mixed piece bounds runs of either direction, as a piece of the other direction would.
function rightToLeftWalk(pieces: Piece[]): Glyph[] {
  const out: Glyph[] = []
  let k = pieces.length - 1
  while (k >= 0) {
    if (pieces[k].kind !== 'ltr') {
      out.push(...pieceGlyphs(pieces[k], true))
      k--
      continue
    }
    let j = k
    for (let i = k - 1; i >= 0 && pieces[i].kind !== 'rtl' && pieces[i].kind !== 'mixed'; i--) if (pieces[i].kind === 'ltr') j = i
    out.push(...embedLtrGlyphs(pieces.slice(j, k + 1).flatMap((p) => p.glyphs)))
    k = j - 1
  }
  return out
}

function leftToRightWalk(pieces: Piece[]): Glyph[] {
  const out: Glyph[] = []
  let k = 0
  while (k < pieces.length) {
    if (pieces[k].kind !== 'rtl') {
      out.push(...(pieces[k].kind === 'mixed' ? logicalMixed(pieces[k], false) : pieces[k].glyphs))
      k++
      continue
    }
    let j = k
    for (let i = k + 1; i < pieces.length && pieces[i].kind !== 'ltr' && pieces[i].kind !== 'mixed'; i++) if (pieces[i].kind === 'rtl') j = i
    for (let i = j; i >= k; i--) out.push(...pieceGlyphs(pieces[i], false))
    k = j + 1
  }
  return out
}

/** Collapses white space runs to one space and trims. */
function tidy(glyphs: Glyph[]): Glyph[] {
  const out: Glyph[] = []
  for (const g of glyphs) {
    if (/\s/u.test(g.c) || g.c === '\uFEFF') {
      if (out.length && out[out.length - 1].c !== ' ') out.push(g.c === ' ' ? g : { ...g, c: ' ' })
    } else {
      out.push(g)
    }
  }
  if (out.length && out[out.length - 1].c === ' ') out.pop()
  return out
}

/** Whether a page reads right to left: more right-to-left characters than other letters. */
export function isRtlPage(content: TextContentLike): boolean {
  const all = content.items.map((item) => (isTextItem(item) ? item.str : '')).join('')
  return rtlCount(all) > otherLetterCount(all)
}

/**
 * One page's lines in logical order, each a list of glyphs with their sources. `rtlPage` gives the
 * page's direction when `content` is only part of the page (a selection).
 */
export function reorderPageGlyphs(content: TextContentLike, rtlPage?: boolean): Glyph[][] {
  const lines = groupLines(content)
  const pageRtl = rtlPage ?? isRtlPage(content)
  const result: Glyph[][] = []
  for (const line of lines) {
    const pieces = spacedLine(line)
    const joined = pieces.map((p) => p.str).join('')
    const rtl = rtlCount(joined)
    const lineRtl = rtl > 0 && (pageRtl || rtl >= otherLetterCount(joined))
    const glyphs = tidy(lineRtl ? rightToLeftWalk(pieces) : leftToRightWalk(pieces))
    if (glyphs.length) result.push(glyphs)
  }
  return result
}

/** One page's text as lines in logical order, joined by line feeds; empty when the page has none. */
export function reorderPageText(content: TextContentLike, rtlPage?: boolean): string {
  return reorderPageGlyphs(content, rtlPage).map(text).join('\n')
}

/** The page's text as `reorderPageText` gives it, with the source of every UTF-16 unit. */
export function reorderPageTextMapped(content: TextContentLike): MappedText {
  const lines = reorderPageGlyphs(content)
  const newline: Glyph = { c: '\n', item: -1, at: 0 }
  const glyphs = lines.flatMap((line, i) => (i ? [newline, ...line] : line))
  const full = text(glyphs)
  const items = new Int32Array(full.length)
  const offsets = new Int32Array(full.length)
  let k = 0
  for (const g of glyphs) {
    for (let u = 0; u < g.c.length; u++, k++) {
      items[k] = g.item
      offsets[k] = g.at + u
    }
  }
  return { text: full, items, offsets }
}
