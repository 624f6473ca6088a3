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
import { PRIORITY_THUMBNAIL, renderQueueFor } from './renderQueue'
import { layoutThumbnails, nearThumbnails, THUMB_LABEL, THUMB_WIDTH, thumbHeight, type PageSize } from './layout'
import './thumbnails.css'

const texts = {
  pages: { he: 'עמודים', en: 'Pages' },
  page: { he: 'עמוד', en: 'Page' },
  stamped: { he: 'יש פריטים בעמוד', en: 'Has placed items' },
} satisfies Record<string, Bilingual>

const FILL_AT_LATEST_MS = 1000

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
  const page = useView((s) => s.page)
  const stamps = useDocument((s) => s.stamps)
  const stamped = useMemo(() => new Set(stamps.map((stamp) => stamp.page)), [stamps])
  const layout = useMemo(() => layoutThumbnails(sizes), [sizes])
  const columnRef = useRef<HTMLElement>(null)
  const view = useRef({ scrollTop: 0, height: 0 })
  const frame = useRef(0)
  const [near, setNear] = useState<[number, number]>([0, -1])
  // The column fills in once the first pages are painted (thousands of thumbnails would delay them),
  // or after a second at the latest.
  const [filled, setFilled] = useState(false)
  useEffect(() => {
    let live = true
    const fill = () => live && setFilled(true)
    const timer = window.setTimeout(fill, FILL_AT_LATEST_MS)
    void renderQueueFor(pdf).afterFirstWork().then(fill)
    return () => {
      live = false
      window.clearTimeout(timer)
    }
  }, [pdf])

  const update = useCallback(() => {
    const next = nearThumbnails(sizes, layout.tops, view.current.scrollTop, view.current.height)
    setNear((old) => (old[0] === next[0] && old[1] === next[1] ? old : next))
  }, [sizes, layout])

  useLayoutEffect(() => {
    const column = columnRef.current!
    const observer = new ResizeObserver(() => {
      view.current = { scrollTop: column.scrollTop, height: column.clientHeight }
      update()
    })
    observer.observe(column)
    return () => {
      observer.disconnect()
      cancelAnimationFrame(frame.current)
    }
  }, [update])

  const onScroll = () => {
    view.current.scrollTop = columnRef.current!.scrollTop
    if (frame.current) return
    frame.current = requestAnimationFrame(() => {
      frame.current = 0
      update()
    })
  }

  // Bring the current page's thumbnail into view, scrolling the column no more than needed.
  useEffect(() => {
    const column = columnRef.current
    const index = page - 1
    if (!column || index < 0 || index >= sizes.length || view.current.height <= 0) return
    const top = layout.tops[index]
    const bottom = top + thumbHeight(sizes[index]) + THUMB_LABEL
    const { scrollTop, height } = view.current
    if (top < scrollTop) column.scrollTop = top - REVEAL_MARGIN
    else if (bottom > scrollTop + height) column.scrollTop = bottom - height + REVEAL_MARGIN
  }, [page, layout, sizes])

  return (
    <nav className="thumbnails" ref={columnRef} aria-label={t(texts.pages)} onScroll={onScroll}>
      <div className="thumbnails-content" style={{ height: layout.height }}>
        {filled && sizes.map((size, i) => (
          <Thumbnail
            key={i}
            pdf={pdf}
            pageNumber={i + 1}
            size={size}
            top={layout.tops[i]}
            near={i >= near[0] && i <= near[1]}
            current={page === i + 1}
            stamped={stamped.has(i + 1)}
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
  near: boolean
  current: boolean
  stamped: boolean
  label: string
  stampedLabel: string
}

const Thumbnail = memo(function Thumbnail({ pdf, pageNumber, size, top, near, current, stamped, label, stampedLabel }: ThumbProps) {
  const [image, setImage] = useState<string | null>(null)
  const isNear = useRef(near)
  isNear.current = near
  // waiting: not rendered yet; queued: its render is in the queue or running; done: never again.
  const state = useRef<'waiting' | 'queued' | 'done'>('waiting')
  const job = useRef<{ cancelled: boolean; dequeue: () => void; task: { cancel: () => void } | null } | null>(null)

  useEffect(() => {
    if (!near || state.current !== 'waiting') return
    state.current = 'queued'
    const current = { cancelled: false, dequeue: () => {}, task: null as { cancel: () => void } | null }
    job.current = current
    const render = async () => {
      // Left the column's view before its turn: it waits until it comes back.
      if (!isNear.current || current.cancelled) {
        if (!current.cancelled) state.current = 'waiting'
        return
      }
      try {
        const page = await pdf.getPage(pageNumber)
        if (current.cancelled) return
        const viewport = page.getViewport({ scale: (THUMB_WIDTH * (window.devicePixelRatio || 1)) / size.width })
        const canvas = document.createElement('canvas')
        canvas.width = Math.max(1, Math.floor(viewport.width))
        canvas.height = Math.max(1, Math.floor(viewport.height))
        const task = page.render({ canvas, viewport })
        current.task = task
        await task.promise
        current.task = null
        // Kept as a small compressed picture rather than a live canvas: a long document has thousands.
        const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve))
        canvas.width = canvas.height = 0
        if (current.cancelled || !blob) return
        setImage(URL.createObjectURL(blob))
      } catch (error) {
        if (!current.cancelled && !isCancellation(error)) console.warn(`thumbnail ${pageNumber}:`, error)
      } finally {
        if (state.current === 'queued') state.current = 'done'
      }
    }
    // Thumbnails wait for the pages' own renders.
    current.dequeue = renderQueueFor(pdf).add(() => PRIORITY_THUMBNAIL, render)
  }, [near, pdf, pageNumber, size])

  // Stop a queued or running render when the thumbnail goes away.
  useEffect(
    () => () => {
      if (!job.current) return
      job.current.cancelled = true
      job.current.dequeue()
      job.current.task?.cancel()
    },
    [],
  )
  useEffect(() => (image ? () => URL.revokeObjectURL(image) : undefined), [image])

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
        {image && <img src={image} alt="" draggable={false} />}
        {stamped && <span className="thumb-dot" title={stampedLabel} />}
      </span>
      <span className="thumb-number">{pageNumber}</span>
    </button>
  )
})
