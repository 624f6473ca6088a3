// Text rules of signature pictures and text boxes: wrapping, direction and today's date.
import { formatDate, type Direction, type Lang } from '../../core/lang'

const hebrewLetter = /[\u0590-\u05FF]/
const strongLetter = /[A-Za-z\u00C0-\u024F\u0590-\u05FF\u0600-\u06FF]/

export function hasHebrew(text: string): boolean {
  return hebrewLetter.test(text)
}

/** The direction of the first Latin, Hebrew or Arabic letter; the fallback when there is none. */
export function detectDirection(text: string, fallback: Direction): Direction {
  const first = strongLetter.exec(text)
  if (!first) return fallback
  return /[A-Za-z\u00C0-\u024F]/.test(first[0]) ? 'ltr' : 'rtl'
}

/**
 * Splits text into lines no wider than maxWidth by `measure`, breaking only between words.
 * A word wider than the limit stands alone on its line; line feeds always break.
 */
export function wrapText(text: string, maxWidth: number, measure: (line: string) => number): string[] {
  const lines: string[] = []
  for (const paragraph of text.split('\n')) {
    let current = ''
    for (const run of paragraph.match(/\s+|\S+/g) ?? []) {
      const candidate = current + run
      if (current !== '' && measure(candidate.trimEnd()) > maxWidth) {
        lines.push(current.trimEnd())
        current = run.trimStart()
      } else {
        current = candidate
      }
    }
    lines.push(current)
  }
  return lines
}

/** Today's date as the interface language writes it: 04.12.2025 in Hebrew, 04/12/2025 in English. */
export function todayText(lang: Lang, now: Date = new Date()): string {
  return formatDate(now, lang, { day: '2-digit', month: '2-digit', year: 'numeric' })
}
