// Undoes, for one text piece, the reordering PDF.js applies to the glyphs it reads: it runs its own
// reduced bidirectional pass over the glyphs as drawn (left to right) and hands the result over as the
// piece's text. The same pass over that text puts the glyphs back in drawing order, because each step
// of the pass only reverses runs that the same rules find again in the reversed text.
// (The interface reads PDF.js text the same way; the server keeps its own copy, as it shares no code.)

type BidiType = 'L' | 'R' | 'AL' | 'AN' | 'EN' | 'ES' | 'ET' | 'CS' | 'ON' | 'WS' | 'B' | 'S' | 'BN' | 'NSM'

// The classes PDF.js gives to U+0000 … U+00FF (everything above is L unless Hebrew or Arabic).
const latin1: BidiType[] = (() => {
  const types: BidiType[] = new Array(256).fill('L')
  const set = (from: number, to: number, type: BidiType) => types.fill(type, from, to + 1)
  set(0x00, 0x08, 'BN'); set(0x09, 0x09, 'S'); set(0x0a, 0x0a, 'B'); set(0x0b, 0x0b, 'S'); set(0x0c, 0x0c, 'WS')
  set(0x0d, 0x0d, 'B'); set(0x0e, 0x1b, 'BN'); set(0x1c, 0x1e, 'B'); set(0x1f, 0x1f, 'S'); set(0x20, 0x20, 'WS')
  set(0x21, 0x22, 'ON'); set(0x23, 0x25, 'ET'); set(0x26, 0x2a, 'ON'); set(0x2b, 0x2b, 'ES'); set(0x2c, 0x2c, 'CS')
  set(0x2d, 0x2d, 'ES'); set(0x2e, 0x2f, 'CS'); set(0x30, 0x39, 'EN'); set(0x3a, 0x3a, 'CS'); set(0x3b, 0x40, 'ON')
  set(0x5b, 0x60, 'ON'); set(0x7b, 0x7e, 'ON'); set(0x7f, 0x84, 'BN'); set(0x85, 0x85, 'B'); set(0x86, 0x9f, 'BN')
  set(0xa0, 0xa0, 'CS'); set(0xa1, 0xa1, 'ON'); set(0xa2, 0xa5, 'ET'); set(0xa6, 0xa9, 'ON'); set(0xab, 0xac, 'ON')
  set(0xad, 0xad, 'BN'); set(0xae, 0xaf, 'ON'); set(0xb0, 0xb1, 'ET'); set(0xb2, 0xb3, 'EN'); set(0xb4, 0xb4, 'ON')
  set(0xb6, 0xb8, 'ON'); set(0xb9, 0xb9, 'EN'); set(0xbb, 0xbf, 'ON'); set(0xd7, 0xd7, 'ON'); set(0xf7, 0xf7, 'ON')
  return types
})()

function typeOf(code: number): BidiType {
  if (code <= 0xff) return latin1[code]
  if (code >= 0x0590 && code <= 0x05f4) return 'R'
  // Arabic: its digits are AN, its marks NSM; close enough to PDF.js's own table for reordering.
  if (code >= 0x0600 && code <= 0x06ff) {
    if ((code >= 0x0660 && code <= 0x0669) || (code >= 0x0600 && code <= 0x0605)) return 'AN'
    if ((code >= 0x06f0 && code <= 0x06f9)) return 'EN'
    if ((code >= 0x064b && code <= 0x065f) || code === 0x0670 || (code >= 0x06d6 && code <= 0x06ed)) return 'NSM'
    return 'AL'
  }
  if ((code >= 0x0700 && code <= 0x08ac) || (code >= 0xfb50 && code <= 0xfdff) || (code >= 0xfe70 && code <= 0xfeff)) return 'AL'
  return 'L'
}

/** The embedding level of every element under PDF.js's rules, for a paragraph of level `start` (0 or 1). */
export function pdfjsLevels(codes: readonly number[], start: 0 | 1): number[] {
  const n = codes.length
  const types = codes.map(typeOf)
  const sor: BidiType = start === 1 ? 'R' : 'L'
  let last: BidiType = sor
  for (let i = 0; i < n; i++) {
    if (types[i] === 'NSM') types[i] = last
    else last = types[i]
  }
  last = sor
  for (let i = 0; i < n; i++) {
    const t = types[i]
    if (t === 'EN') types[i] = last === 'AL' ? 'AN' : 'EN'
    else if (t === 'R' || t === 'L' || t === 'AL') last = t
  }
  for (let i = 0; i < n; i++) if (types[i] === 'AL') types[i] = 'R'
  for (let i = 1; i < n - 1; i++) {
    if (types[i] === 'ES' && types[i - 1] === 'EN' && types[i + 1] === 'EN') types[i] = 'EN'
    if (types[i] === 'CS' && (types[i - 1] === 'EN' || types[i - 1] === 'AN') && types[i + 1] === types[i - 1]) types[i] = types[i - 1]
  }
  for (let i = 0; i < n; i++) {
    if (types[i] !== 'EN') continue
    for (let j = i - 1; j >= 0 && types[j] === 'ET'; j--) types[j] = 'EN'
    for (let j = i + 1; j < n && types[j] === 'ET'; j++) types[j] = 'EN'
  }
  for (let i = 0; i < n; i++) {
    const t = types[i]
    if (t === 'WS' || t === 'ES' || t === 'ET' || t === 'CS') types[i] = 'ON'
  }
  last = sor
  for (let i = 0; i < n; i++) {
    const t = types[i]
    if (t === 'EN') types[i] = last === 'L' ? 'L' : 'EN'
    else if (t === 'R' || t === 'L') last = t
  }
  const strong = (t: BidiType): BidiType | null => (t === 'L' ? 'L' : t === 'R' || t === 'EN' || t === 'AN' ? 'R' : null)
  for (let i = 0; i < n; i++) {
    if (types[i] !== 'ON') continue
    let end = i + 1
    while (end < n && types[end] === 'ON') end++
    let before: BidiType = sor
    for (let j = i - 1; j >= 0; j--) {
      const s = strong(types[j])
      if (s) { before = s; break }
    }
    let after: BidiType = sor
    for (let j = end; j < n; j++) {
      const s = strong(types[j])
      if (s) { after = s; break }
    }
    if (before === after) types.fill(before, i, end)
    i = end - 1
  }
  for (let i = 0; i < n; i++) if (types[i] === 'ON') types[i] = sor
  return types.map((t) => {
    if (start === 0) return t === 'R' ? 1 : t === 'AN' || t === 'EN' ? 2 : 0
    return t === 'L' || t === 'AN' || t === 'EN' ? 2 : 1
  })
}

/**
 * Reverses every run at each level from the highest down to the lowest odd one (rule L2). A reversed
 * run covers the same positions as before, so the levels can stay where they are.
 */
export function reorderByLevels<T>(elements: readonly T[], levels: readonly number[]): T[] {
  const out = [...elements]
  let highest = -1
  let lowestOdd = Infinity
  for (const level of levels) {
    highest = Math.max(highest, level)
    if (level % 2 === 1) lowestOdd = Math.min(lowestOdd, level)
  }
  for (let level = highest; level >= lowestOdd; level--) {
    let start = -1
    for (let i = 0; i <= out.length; i++) {
      if (i < out.length && levels[i] >= level) {
        if (start < 0) start = i
      } else if (start >= 0) {
        for (let a = start, b = i - 1; a < b; a++, b--) [out[a], out[b]] = [out[b], out[a]]
        start = -1
      }
    }
  }
  return out
}

/** The glyphs of a PDF.js text piece in the order they were drawn, left to right. */
export function drawingOrder(str: string, dir: string | undefined): string[] {
  const chars = Array.from(str)
  if (dir !== 'rtl' && !/[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/.test(str)) return chars
  const codes = chars.map((c) => c.codePointAt(0) ?? 0)
  return reorderByLevels(chars, pdfjsLevels(codes, dir === 'rtl' ? 1 : 0))
}
