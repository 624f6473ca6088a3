// The column of page thumbnails: each rendered once, the first time it comes near the column's view.
// Positions are computed, not measured, so that following the current page never forces a layout of
// thousands of thumbnails.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { useText, type Bilingual } from '../lang'
import { useView } from '../viewStore'
import { isCancellation } from './Page'
import { focusPageView } from './pageFocus'
import { drawScaledDown, pageRaster } from './pageRasters'
import { PRIORITY_THUMBNAIL, renderQueueFor } from './renderQueue'
import { layoutThumbnails, nearThumbnails, THUMB_LABEL, THUMB_WIDTH, thumbHeight, type PageSize } from './layout'
import './thumbnails.css'

const texts = {
  pages: { he: 'עמודים', en: 'Pages' },
  page: { he: 'עמוד', en: 'Page' },
  stamped: { he: 'יש פריטים בעמוד', en: 'Has placed items' },
} satisfies Record<string, Bilingual>

/** Extra room kept above or below a thumbnail that is scrolled into view. */
const REVEAL_MARGIN = 8

/** The thumbnail column of the open document; rebuilt for every newly loaded document. */
export function Thumbnails() {
  const pdf = useDocument((s) => s.pdf)
  const sizes = useDocument((s) => s.sizes)
  const generation = useDocument((s) => s.generation)
  if (!pdf) return null
  return <ThumbnailColumn key={generation} pdf={pdf} sizes={sizes} />
}

function ThumbnailColumn({ pdf, sizes }: { pdf: PDFDocumentProxy; sizes: readonly PageSize[] }) {
  const t = useText()
  const layout = useMemo(() => layoutThumbnails(sizes), [sizes])
  const columnRef = useRef<HTMLElement>(null)
  const view = useRef({ scrollTop: 0, height: 0 })
  const frame = useRef(0)
  const [near, setNear] = useState<[number, number]>([0, -1])
  // Pictures of the thumbnails rendered so far, kept when a thumbnail leaves the column's view so that
  // each page is rendered once per document; released with the column.
  const pictures = useRef(new Map<number, string>())
  useEffect(() => {
    const held = pictures.current
    return () => {
      held.forEach((url) => URL.revokeObjectURL(url))
      held.clear()
    }
  }, [])

  const update = useCallback(() => {
    const next = nearThumbnails(sizes, layout.tops, view.current.scrollTop, view.current.height)
    setNear((old) => (old[0] === next[0] && old[1] === next[1] ? old : next))
  }, [sizes, layout])

  // Bring the current page's thumbnail into view, scrolling the column no more than needed.
  const reveal = useCallback(
    (page: number) => {
      const column = columnRef.current
      const index = page - 1
      if (!column || index < 0 || index >= sizes.length || view.current.height <= 0) return
      const top = layout.tops[index]
      const bottom = top + thumbHeight(sizes[index]) + THUMB_LABEL
      const { scrollTop, height } = view.current
      if (top < scrollTop) column.scrollTop = top - REVEAL_MARGIN
      else if (bottom > scrollTop + height) column.scrollTop = bottom - height + REVEAL_MARGIN
    },
    [layout, sizes],
  )

  useLayoutEffect(() => {
    const column = columnRef.current!
    const observer = new ResizeObserver(() => {
      const first = view.current.height <= 0
      view.current = { scrollTop: column.scrollTop, height: column.clientHeight }
      // The column's size is known only now: a column opened on a later page starts at that page.
      if (first) {
        reveal(useView.getState().page)
        view.current.scrollTop = column.scrollTop
      }
      update()
    })
    observer.observe(column)
    update()
    return () => {
      observer.disconnect()
      cancelAnimationFrame(frame.current)
    }
  }, [update, reveal])

  const onScroll = () => {
    view.current.scrollTop = columnRef.current!.scrollTop
    if (frame.current) return
    frame.current = requestAnimationFrame(() => {
      frame.current = 0
      update()
    })
  }

  // The current page is followed outside React: a new current page re-renders two thumbnails, never the column.
  useEffect(() => {
    reveal(useView.getState().page)
    return useView.subscribe((state, old) => {
      if (state.page !== old.page) reveal(state.page)
    })
  }, [reveal])

  const shown: number[] = []
  for (let i = near[0]; i <= Math.min(near[1], sizes.length - 1); i++) shown.push(i)
  return (
    <nav className="thumbnails" ref={columnRef} aria-label={t(texts.pages)} onScroll={onScroll}>
      <div className="thumbnails-content" style={{ height: layout.height }}>
        {shown.map((i) => (
          <Thumbnail
            key={i}
            pdf={pdf}
            pageNumber={i + 1}
            size={sizes[i]}
            top={layout.tops[i]}
            pictures={pictures.current}
            label={`${t(texts.page)} ${i + 1}`}
            stampedLabel={t(texts.stamped)}
          />
        ))}
      </div>
    </nav>
  )
}

type ThumbProps = {
  pdf: PDFDocumentProxy
  pageNumber: number
  size: PageSize
  top: number
  pictures: Map<number, string>
  label: string
  stampedLabel: string
}

/**
 * Lets a thumbnail's image drop its decoded pixels as it leaves the column. The engine keeps a removed
 * image's pixels in its memory cache until the element is collected, which may be never soon: each
 * document opened would leave its thumbnails' pixels behind.
 */
function letGoOfPicture(image: HTMLImageElement) {
  return () => image.removeAttribute('src')
}

/** A thumbnail exists only while within 400 units of the column's view; its picture outlives it. */
const Thumbnail = memo(function Thumbnail({ pdf, pageNumber, size, top, pictures, label, stampedLabel }: ThumbProps) {
  const current = useView((s) => s.page === pageNumber)
  const stamped = useDocument((s) => s.stamps.some((stamp) => stamp.page === pageNumber))
  const [image, setImage] = useState<string | null>(() => pictures.get(pageNumber) ?? null)

  useEffect(() => {
    if (pictures.has(pageNumber)) return
    let cancelled = false
    let task: { cancel: () => void } | null = null
    const render = async () => {
      try {
        const page = await pdf.getPage(pageNumber)
        if (cancelled) return
        // From the page itself: its listed size may still be an estimate.
        const viewport = page.getViewport({ scale: (THUMB_WIDTH * (window.devicePixelRatio || 1)) / page.getViewport({ scale: 1 }).width })
        const canvas = document.createElement('canvas')
        let blob: Blob | null
        try {
          canvas.width = Math.max(1, Math.floor(viewport.width))
          canvas.height = Math.max(1, Math.floor(viewport.height))
          // A page drawn in the page view at least as large as the thumbnail is scaled down: drawing the
          // page again would repeat every glyph and image of it.
          const raster = pageRaster(pdf, pageNumber)
          if (raster && raster.width >= canvas.width) drawScaledDown(raster, canvas)
          else {
            const running = page.render({ canvas, viewport })
            task = running
            try {
              await running.promise
            } finally {
              task = null
            }
          }
          // Kept as a small compressed picture rather than a live canvas: a long document has thousands.
          blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve))
        } finally {
          // Released at once, also when the render failed or was stopped, not at the next collection.
          canvas.width = canvas.height = 0
        }
        if (cancelled || !blob) return
        const url = URL.createObjectURL(blob)
        pictures.set(pageNumber, url)
        setImage(url)
      } catch (error) {
        if (cancelled) return
        // Stopped by the library itself (its work for the page was dropped meanwhile): the render is asked for again.
        if (isCancellation(error) && retries-- > 0) dequeue = queue()
        else if (!isCancellation(error)) console.warn(`thumbnail ${pageNumber}:`, error)
      }
    }
    // Thumbnails wait for the pages' own renders, and give way to a page render that arrives meanwhile.
    let retries = 3
    // Nearest to the current page first: the highlighted thumbnail is drawn before its neighbours.
    const priority = () => PRIORITY_THUMBNAIL + Math.abs(pageNumber - useView.getState().page)
    const queue = () => renderQueueFor(pdf).add(priority, render, () => task?.cancel())
    let dequeue = queue()
    return () => {
      cancelled = true
      dequeue()
      task?.cancel()
    }
  }, [pdf, pageNumber, pictures])

  return (
    <button
      type="button"
      className={'thumb' + (current ? ' current' : '')}
      style={{ top }}
      data-thumb={pageNumber}
      aria-label={label}
      aria-current={current ? 'page' : undefined}
      onClick={() => {
        useView.getState().go(pageNumber)
        focusPageView()
      }}
    >
      <span className="thumb-box" style={{ width: THUMB_WIDTH, height: thumbHeight(size) }}>
        {image && <img src={image} alt="" draggable={false} ref={letGoOfPicture} />}
        {stamped && <span className="thumb-dot" data-tooltip={stampedLabel} />}
      </span>
      <span className="thumb-number">{pageNumber}</span>
    </button>
  )
})
