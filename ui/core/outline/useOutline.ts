// The open document's outline, read once per document and checked: titles are text, nesting is
// bounded, addresses are only those the platform may open.
import { useEffect, useState } from 'react'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { safeExternalUrl } from './destinations'

export type OutlineEntry = {
  title: string
  dest: unknown
  url: string | null
  bold: boolean
  italic: boolean
  open: boolean
  items: OutlineEntry[]
}

type RawEntry = { title?: unknown; dest?: unknown; url?: unknown; bold?: unknown; italic?: unknown; count?: unknown; items?: unknown }

const MAX_DEPTH = 32

/** The outline as entries; entries leading nowhere are kept when they hold children. */
export function toEntries(raw: unknown, depth = 0): OutlineEntry[] {
  if (!Array.isArray(raw) || depth > MAX_DEPTH) return []
  const entries: OutlineEntry[] = []
  for (const item of raw as RawEntry[]) {
    if (!item || typeof item !== 'object') continue
    const title = typeof item.title === 'string' ? item.title.replace(/\s+/g, ' ').trim() : ''
    const items = toEntries(item.items, depth + 1)
    const url = safeExternalUrl(item.url)
    const dest = item.dest ?? null
    if (!title && items.length === 0) continue
    entries.push({
      title: title || '—',
      dest,
      url,
      bold: item.bold === true,
      italic: item.italic === true,
      // A positive count marks an entry that the document wants shown open.
      open: typeof item.count === 'number' && item.count > 0,
      items,
    })
  }
  return entries
}

export function useOutline(pdf: PDFDocumentProxy | null): OutlineEntry[] {
  const [entries, setEntries] = useState<{ pdf: PDFDocumentProxy | null; list: OutlineEntry[] }>({ pdf: null, list: [] })
  useEffect(() => {
    if (!pdf) return
    let live = true
    pdf.getOutline().then(
      (raw) => live && setEntries({ pdf, list: toEntries(raw) }),
      (error) => {
        if (live) console.warn('outline:', error)
      },
    )
    return () => {
      live = false
    }
  }, [pdf])
  return entries.pdf === pdf ? entries.list : []
}
