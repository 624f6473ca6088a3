// The column of page thumbnails: each rendered once, the first time it comes near the column's view.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { useText, type Bilingual } from '../lang'
import { useView } from '../viewStore'
import { isCancellation } from './Page'
import { PRIORITY_THUMBNAIL, renderQueueFor } from './renderQueue'
import { THUMB_NEAR_MARGIN, THUMB_WIDTH, thumbHeight, type PageSize } from './layout'
import './thumbnails.css'

const texts = {
  pages: { he: 'עמודים', en: 'Pages' },
  page: { he: 'עמוד', en: 'Page' },
  stamped: { he: 'יש פריטים בעמוד', en: 'Has placed items' },
} satisfies Record<string, Bilingual>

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
  const columnRef = useRef<HTMLDivElement>(null)
  const [observer, setObserver] = useState<IntersectionObserver | null>(null)
  const visible = useRef(new Map<Element, (near: boolean) => void>())

  useLayoutEffect(() => {
    const io = new IntersectionObserver(
      (entries) => entries.forEach((entry) => visible.current.get(entry.target)?.(entry.isIntersecting)),
      { root: columnRef.current, rootMargin: `${THUMB_NEAR_MARGIN}px 0px` },
    )
    setObserver(io)
    return () => io.disconnect()
  }, [])

  // Bring the current page's thumbnail into view, scrolling the column no more than needed.
  useEffect(() => {
    const column = columnRef.current
    const item = column?.querySelector<HTMLElement>(`[data-thumb="${page}"]`)
    if (!column || !item) return
    const top = item.offsetTop - column.offsetTop
    const bottom = top + item.offsetHeight
    if (top < column.scrollTop) column.scrollTop = top - 8
    else if (bottom > column.scrollTop + column.clientHeight) column.scrollTop = bottom - column.clientHeight + 8
  }, [page])

  return (
    <nav className="thumbnails" ref={columnRef} aria-label={t(texts.pages)}>
      {observer &&
        sizes.map((size, i) => (
          <Thumbnail
            key={i}
            pdf={pdf}
            pageNumber={i + 1}
            size={size}
            current={page === i + 1}
            stamped={stamped.has(i + 1)}
            observer={observer}
            visible={visible.current}
            label={`${t(texts.page)} ${i + 1}`}
            stampedLabel={t(texts.stamped)}
          />
        ))}
    </nav>
  )
}

type ThumbProps = {
  pdf: PDFDocumentProxy
  pageNumber: number
  size: PageSize
  current: boolean
  stamped: boolean
  observer: IntersectionObserver
  visible: Map<Element, (near: boolean) => void>
  label: string
  stampedLabel: string
}

const Thumbnail = memo(function Thumbnail({ pdf, pageNumber, size, current, stamped, observer, visible, label, stampedLabel }: ThumbProps) {
  const box = useRef<HTMLButtonElement>(null)
  const [image, setImage] = useState<string | null>(null)

  useEffect(() => {
    const element = box.current!
    let near = false
    let state: 'waiting' | 'queued' | 'done' = 'waiting'
    let cancelled = false
    let url: string | null = null
    let task: { cancel: () => void } | null = null
    let dequeue: (() => void) | null = null

    const render = async () => {
      // Left the column's view before its turn: it waits until it comes back.
      if (!near || cancelled) {
        state = 'waiting'
        return
      }
      try {
        const page = await pdf.getPage(pageNumber)
        if (cancelled) return
        const viewport = page.getViewport({ scale: (THUMB_WIDTH * (window.devicePixelRatio || 1)) / size.width })
        const canvas = document.createElement('canvas')
        canvas.width = Math.max(1, Math.floor(viewport.width))
        canvas.height = Math.max(1, Math.floor(viewport.height))
        const renderTask = page.render({ canvas, viewport })
        task = renderTask
        await renderTask.promise
        task = null
        // Kept as a small compressed picture rather than a live canvas: a long document has thousands.
        const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve))
        canvas.width = canvas.height = 0
        if (cancelled || !blob) return
        url = URL.createObjectURL(blob)
        setImage(url)
      } catch (error) {
        if (!cancelled && !isCancellation(error)) console.warn(`thumbnail ${pageNumber}:`, error)
      } finally {
        state = 'done'
      }
    }

    visible.set(element, (isNear) => {
      near = isNear
      if (near && state === 'waiting') {
        state = 'queued'
        // Thumbnails wait for the pages' own renders.
        dequeue = renderQueueFor(pdf).add(() => PRIORITY_THUMBNAIL, render)
      }
    })
    observer.observe(element)
    return () => {
      cancelled = true
      dequeue?.()
      task?.cancel()
      observer.unobserve(element)
      visible.delete(element)
      if (url) URL.revokeObjectURL(url)
    }
  }, [pdf, pageNumber, size, observer, visible])

  return (
    <button
      ref={box}
      type="button"
      className={'thumb' + (current ? ' current' : '')}
      data-thumb={pageNumber}
      aria-label={label}
      aria-current={current ? 'page' : undefined}
      onClick={() => useView.getState().go(pageNumber)}
    >
      <span className="thumb-box" style={{ width: THUMB_WIDTH, height: thumbHeight(size) }}>
        {image && <img src={image} alt="" draggable={false} />}
        {stamped && <span className="thumb-dot" title={stampedLabel} />}
      </span>
      <span className="thumb-number">{pageNumber}</span>
    </button>
  )
})
