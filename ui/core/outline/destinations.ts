// Where an outline entry or a link leads: a page and, when the destination names one, the height on
// that page (page units from its top), or an address outside the document.
import type { PDFDocumentProxy } from 'pdfjs-dist'

export type Target = { page: number; top: number | null }

type RefLike = { num: number; gen: number }

const isRef = (value: unknown): value is RefLike =>
  typeof value === 'object' && value !== null && Number.isInteger((value as RefLike).num) && Number.isInteger((value as RefLike).gen)

/** Addresses that may leave the app: web pages and e-mail, as the host itself allows. */
export function safeExternalUrl(url: unknown): string | null {
  if (typeof url !== 'string') return null
  try {
    const parsed = new URL(url.trim())
    return ['http:', 'https:', 'mailto:'].includes(parsed.protocol) ? parsed.href : null
  } catch {
    return null
  }
}

/**
 * The PDF y coordinate at which an explicit destination puts the top of the view: XYZ and FitH/FitBH
 * name it as their second operand, FitR as its upper edge; the other kinds show the whole page.
 */
export function destinationTop(dest: readonly unknown[]): number | null {
  const kind = (dest[1] as { name?: string } | undefined)?.name
  const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null)
  switch (kind) {
    case 'XYZ': return number(dest[3])
    case 'FitH': case 'FitBH': return number(dest[2])
    case 'FitR': return number(dest[5])
    default: return null
  }
}

/** Resolves a named or explicit destination; null when it leads nowhere in this document. */
export async function resolveDestination(pdf: PDFDocumentProxy, dest: unknown): Promise<Target | null> {
  const explicit = typeof dest === 'string' ? await pdf.getDestination(dest) : dest
  if (!Array.isArray(explicit) || explicit.length === 0) return null
  const first = explicit[0]
  let index: number
  if (isRef(first)) index = await pdf.getPageIndex(first)
  else if (Number.isInteger(first)) index = first as number
  else return null
  if (index < 0 || index >= pdf.numPages) return null
  const y = destinationTop(explicit)
  if (y === null) return { page: index + 1, top: null }
  const page = await pdf.getPage(index + 1)
  const left = typeof explicit[2] === 'number' ? explicit[2] : 0
  const [, top] = page.getViewport({ scale: 1 }).convertToViewportPoint(left, y)
  return { page: index + 1, top: Math.max(0, top) }
}
