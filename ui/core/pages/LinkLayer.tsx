// The links of a page: an area over each link of the page that goes to its destination inside the
// document, or opens a web or e-mail address through the platform (its address shown on hover).
// Links that run scripts or name anything else are left out, so they do nothing.
import { memo, useEffect, useState } from 'react'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { followDestination, openExternal, runNamedAction } from '../outline/navigate'
import { safeExternalUrl } from '../outline/destinations'
import { isCancellation } from './Page'
import { renderQueueFor } from './renderQueue'

type LinkArea = {
  key: string
  left: number
  top: number
  width: number
  height: number
  url: string | null
  dest: unknown
  action: string | null
}

type Annotation = { subtype?: string; id?: string; rect?: number[]; url?: string; unsafeUrl?: string; dest?: unknown; action?: string }

const NAMED = new Set(['NextPage', 'PrevPage', 'FirstPage', 'LastPage'])

async function readLinks(pdf: PDFDocumentProxy, pageNumber: number): Promise<LinkArea[]> {
  const page = await pdf.getPage(pageNumber)
  const viewport = page.getViewport({ scale: 1 })
  const annotations = (await page.getAnnotations({ intent: 'display' })) as Annotation[]
  const areas: LinkArea[] = []
  annotations.forEach((a, i) => {
    if (a.subtype !== 'Link' || !Array.isArray(a.rect) || a.rect.length !== 4) return
    const url = safeExternalUrl(a.url ?? a.unsafeUrl)
    const action = typeof a.action === 'string' && NAMED.has(a.action) ? a.action : null
    const dest = a.dest ?? null
    if (!url && !dest && !action) return
    const [x1, y1] = viewport.convertToViewportPoint(a.rect[0], a.rect[1]) as [number, number]
    const [x2, y2] = viewport.convertToViewportPoint(a.rect[2], a.rect[3]) as [number, number]
    const left = Math.min(x1, x2)
    const top = Math.min(y1, y2)
    areas.push({ key: a.id ?? String(i), left, top, width: Math.abs(x2 - x1), height: Math.abs(y2 - y1), url, dest, action })
  })
  return areas
}

function LinkLayerImpl({ pdf, pageNumber, scale }: { pdf: PDFDocumentProxy; pageNumber: number; scale: number }) {
  const [links, setLinks] = useState<LinkArea[]>([])
  useEffect(() => {
    let live = true
    // After the rasters of the pages in view, like the text layer; a page gone meanwhile asks for nothing.
    renderQueueFor(pdf)
      .whenPagesIdle()
      .then(() => (live ? readLinks(pdf, pageNumber) : []))
      .then(
        (areas) => live && setLinks(areas),
        (error) => {
          if (live && !isCancellation(error)) console.warn(`links of page ${pageNumber}:`, error)
        },
      )
    return () => {
      live = false
    }
  }, [pdf, pageNumber])
  if (links.length === 0) return null
  return (
    <div className="page-links">
      {links.map((link) => (
        <a
          key={link.key}
          className="page-link"
          href={link.url ?? '#'}
          aria-label={link.url ?? undefined}
          data-tooltip={link.url ?? undefined}
          data-external={link.url ? 'true' : undefined}
          style={{ left: link.left * scale, top: link.top * scale, width: link.width * scale, height: link.height * scale }}
          onClick={(event) => {
            event.preventDefault()
            if (link.url) void openExternal(link.url)
            else if (link.action) runNamedAction(link.action)
            else void followDestination(pdf, link.dest)
          }}
        />
      ))}
    </div>
  )
}

export const LinkLayer = memo(LinkLayerImpl)
