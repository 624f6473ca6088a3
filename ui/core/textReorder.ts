// Turns one page's positioned text pieces (PDF.js text content) into plain lines in logical
// reading order, for the text export. A heuristic of its own, not the full Unicode bidi algorithm.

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

type Kind = 'rtl' | 'ltr' | 'neutral'

type Piece = {
  str: string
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
const numberAdjacent = /^[#$%¢£¤¥°‰‱′″‴\u20A0-\u20CF]$/
const mirrors: Record<string, string> = {
  '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '«': '»', '»': '«',
}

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
  if (rtlChar.test(text)) return 'rtl'
  return strongChar.test(text) ? 'ltr' : 'neutral'
}

function reverse(text: string): string {
  return Array.from(text).reverse().join('')
}

function mirror(text: string): string {
  return Array.from(text, (ch) => mirrors[ch] ?? ch).join('')
}

function pieceText(piece: Piece): string {
  if (piece.kind === 'neutral') return mirror(reverse(piece.str))
  return piece.reversed ? mirror(piece.str) : piece.str
}

/**
 * A left-to-right run inside a right-to-left line: its core (first to last letter or digit, with
 * currency, percent, degree and prime signs touching a digit) keeps its order, while the
 * punctuation at its edges belongs to the sentence around it, so it changes sides and is mirrored.
 */
export function embedLtrRun(run: string): string {
  const chars = Array.from(run)
  let n = chars.findIndex((ch) => strongChar.test(ch))
  if (n < 0) return mirror(reverse(run))
  let r = chars.length
  while (!strongChar.test(chars[r - 1])) r--
  while (n > 0 && numberAdjacent.test(chars[n - 1]) && numberChar.test(chars[n])) n--
  while (r < chars.length && numberAdjacent.test(chars[r]) && numberChar.test(chars[r - 1])) r++
  return (
    mirror(reverse(chars.slice(r).join(''))) + chars.slice(n, r).join('') + mirror(reverse(chars.slice(0, n).join('')))
  )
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
  for (const item of content.items) {
    if (!isTextItem(item)) continue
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
      line.push({ str: item.str, x, end: x + item.width, y, size, dx, dy, kind: kindOf(item.str), reversed: item.dir === 'rtl' })
    }
    if (item.hasEOL) closeLine()
  }
  closeLine()
  return lines
}

/** Sorts a line by position and puts a space piece into every visible gap between words. */
function spacedLine(line: Piece[]): Piece[] {
  const sorted = [...line].sort((p, q) => p.x - q.x)
  const result: Piece[] = []
  sorted.forEach((piece, i) => {
    const previous = sorted[i - 1]
    if (
      previous &&
      piece.x - previous.end > 0.15 * Math.max(previous.size, piece.size) &&
      !/\s$/.test(previous.str) &&
      !/^\s/.test(piece.str)
    ) {
      result.push({ ...piece, str: ' ', kind: 'neutral', reversed: false, x: previous.end, end: piece.x })
    }
    result.push(piece)
  })
  return result
}

function rightToLeftWalk(pieces: Piece[]): string[] {
  const out: string[] = []
  let k = pieces.length - 1
  while (k >= 0) {
    if (pieces[k].kind !== 'ltr') {
      out.push(pieceText(pieces[k]))
      k--
      continue
    }
    let j = k
    for (let i = k - 1; i >= 0 && pieces[i].kind !== 'rtl'; i--) if (pieces[i].kind === 'ltr') j = i
    out.push(embedLtrRun(pieces.slice(j, k + 1).map((p) => p.str).join('')))
    k = j - 1
  }
  return out
}

function leftToRightWalk(pieces: Piece[]): string[] {
  const out: string[] = []
  let k = 0
  while (k < pieces.length) {
    if (pieces[k].kind !== 'rtl') {
      out.push(pieces[k].str)
      k++
      continue
    }
    let j = k
    for (let i = k + 1; i < pieces.length && pieces[i].kind !== 'ltr'; i++) if (pieces[i].kind === 'rtl') j = i
    for (let i = j; i >= k; i--) out.push(pieceText(pieces[i]))
    k = j + 1
  }
  return out
}

/** One page's text as lines in logical order, joined by line feeds; empty when the page has none. */
export function reorderPageText(content: TextContentLike): string {
  const lines = groupLines(content)
  const all = lines.flat().map((p) => p.str).join('')
  const pageRtl = rtlCount(all) > otherLetterCount(all)
  const texts: string[] = []
  for (const line of lines) {
    const pieces = spacedLine(line)
    const joined = pieces.map((p) => p.str).join('')
    const rtl = rtlCount(joined)
    const lineRtl = rtl > 0 && (pageRtl || rtl >= otherLetterCount(joined))
    const parts = lineRtl ? rightToLeftWalk(pieces) : leftToRightWalk(pieces)
    const text = parts.join('').replace(/\s+/g, ' ').trim()
    if (text) texts.push(text)
  }
  return texts.join('\n')
}
