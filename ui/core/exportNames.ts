// File names of exported pictures and archives.
import { safeFileName } from './utils'

// The length safeFileName keeps before it adds the extension.
const NAME_LIMIT = 120

/** The page number with leading zeros to as many digits as the page count has. */
export function paddedPageNumber(page: number, pageCount: number): string {
  return String(page).padStart(String(pageCount).length, '0')
}

/**
 * safeFileName(base + " - " + word + " " + number, extension), except that a base long enough for
 * the cut to reach the page number is shortened first, so that every page keeps its own name.
 */
export function pageFileName(base: string, word: string, number: string, extension: string): string {
  const suffix = safeFileName(` - ${word} ${number}`, '')
  const name = safeFileName(`${base} - ${word} ${number}`, extension)
  if (name.endsWith(suffix + extension)) return name
  let short = safeFileName(base, '').slice(0, Math.max(0, NAME_LIMIT - suffix.length - 1))
  // Never leave half of a surrogate pair at the cut.
  if (/[\uD800-\uDBFF]$/.test(short)) short = short.slice(0, -1)
  return safeFileName(`${short} ${suffix}`, extension)
}

/** The names of the archive entries, page 1 first. */
export function archiveEntryNames(base: string, word: string, pageCount: number, extension: string): string[] {
  return Array.from({ length: pageCount }, (_, i) =>
    pageFileName(base, word, paddedPageNumber(i + 1, pageCount), extension),
  )
}
