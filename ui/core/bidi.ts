// Direction isolation for texts that mix scripts: file names, paths and shortcut hints shown in a
// sentence or a label of the other direction. The DOM isolates with elements (see BidiName); plain-text
// places (window title, tooltips) get the Unicode isolate characters.
import type { Lang } from './lang'

export const FSI = '\u2068' // first strong isolate: the text takes the direction of its first letter
export const LRI = '\u2066' // left-to-right isolate
export const PDI = '\u2069' // ends an isolate
export const LRM = '\u200e'
export const RLM = '\u200f'

const RTL_CHAR = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefe]/u
const STRONG_LTR_OR_DIGIT = /[\p{L}\p{N}]/u

/**
 * A name in a right-to-left script that ends in a left-to-right part, such as the "1.png" of
 * "עמוד 1.png": the part after the last right-to-left letter (spaces before it left out), when it is
 * one word holding a Latin letter or a digit. A bare extension (".pdf") is left to the name: it reads
 * the usual way at the name's end. Answers [head, tail]; the tail is empty when there is no such ending.
 */
export function splitLtrEnding(name: string): [string, string] {
  const chars = Array.from(name)
  let last = -1
  chars.forEach((c, i) => {
    if (RTL_CHAR.test(c)) last = i
  })
  if (last < 0) return [name, '']
  let start = last + 1
  while (start < chars.length && /\s/u.test(chars[start])) start++
  const tail = chars.slice(start).join('')
  if (!tail || /\s/u.test(tail) || !STRONG_LTR_OR_DIGIT.test(tail) || RTL_CHAR.test(tail)) return [name, '']
  if (/^\.[^.]+$/u.test(tail)) return [name, '']
  return [chars.slice(0, start).join(''), tail]
}

/** A file name as plain text that keeps its own reading order inside any sentence. */
export function isolateName(name: string): string {
  const [head, tail] = splitLtrEnding(name)
  return FSI + head + (tail ? LRI + tail + PDI : '') + PDI
}

/** A label followed by its shortcut hint in parentheses, the hint always left to right: "Zoom out (Ctrl+−)". */
export function withHint(label: string, hint: string): string {
  return `${label} (${LRI}${hint}${PDI})`
}

/** A path (always left to right) as plain text inside text of either direction. */
export function isolatePath(path: string): string {
  return LRI + path + PDI
}

/** The window title for the title bar: read in the interface's direction, the file name isolated. */
export function displayWindowTitle(fileName: string | null | undefined, product: string, lang: Lang): string {
  if (!fileName) return product
  return (lang === 'he' ? RLM : LRM) + isolateName(fileName) + ' — ' + product
}
