// Find's matching rules: case, Hebrew points (niqqud and cantillation) and other combining marks,
// and final Hebrew letters make no difference; a space in the query matches any run of spaces and
// line breaks; a word broken by a hyphen at the end of a line is found whole.

const finals: Record<string, string> = { 'ך': 'כ', 'ם': 'מ', 'ן': 'נ', 'ף': 'פ', 'ץ': 'צ' }
const mark = /\p{M}/u
// Invisible format characters that PDFs scatter through text: bidi marks, joiners, the byte-order mark.
const invisible = /[\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/
const space = /\s/u
const HYPHENS = '-\u00AD\u2010'

/** One character folded: lower case, marks dropped, final letters made regular; may be empty or longer. */
export function foldChar(ch: string): string {
  if (ch === '\n') return '\n'
  if (space.test(ch)) return ' '
  if (invisible.test(ch)) return ''
  let out = ''
  for (const part of ch.normalize('NFKD').toLowerCase()) {
    if (mark.test(part)) continue
    out += finals[part] ?? part
  }
  return out
}

/** Folded text, with the index in the original text of every folded UTF-16 unit. */
export type Folded = { text: string; source: Int32Array }

export function foldText(text: string): Folded {
  let out = ''
  const source: number[] = []
  let i = 0
  for (const ch of text) {
    const folded = foldChar(ch)
    out += folded
    for (let k = 0; k < folded.length; k++) source.push(i)
    i += ch.length
  }
  return { text: out, source: Int32Array.from(source) }
}

const escape = (ch: string) => ch.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&')

/** The expression that finds a query in folded page text; null for a query with nothing to find. */
export function queryPattern(query: string): RegExp | null {
  const folded = Array.from(query, foldChar).join('').replace(/[ \n]+/g, ' ').trim()
  if (!folded) return null
  const chars = Array.from(folded)
  let source = ''
  chars.forEach((ch, i) => {
    if (ch === ' ') {
      source += '[ \\n]+'
      return
    }
    source += escape(ch)
    const next = chars[i + 1]
    if (next === undefined || next === ' ') return
    // Between two letters of a word: a hyphen that breaks the line; after a hyphen: the break itself.
    source += HYPHENS.includes(ch) ? '\\n?' : `(?:[${HYPHENS}]\\n)?`
  })
  return new RegExp(source, 'gu')
}

/** Start and end (exclusive) of every match in folded text, without overlaps. */
export function findAll(pattern: RegExp, text: string): Array<[number, number]> {
  const found: Array<[number, number]> = []
  pattern.lastIndex = 0
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[0].length === 0) {
      pattern.lastIndex++
      continue
    }
    found.push([m.index, m.index + m[0].length])
  }
  return found
}

/** How many matches folded text holds. */
export function countMatches(pattern: RegExp, text: string): number {
  return findAll(pattern, text).length
}
