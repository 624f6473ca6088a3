// The scrolling list of pages: fits and zooms, keeps the middle of the view steady when the scale
// changes, follows navigation requests, tracks the current page and decides which pages are near.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { flushSync } from 'react-dom'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { useView, type GoTo } from '../viewStore'
import {
  anchoredScroll,
  captureAnchor,
  currentPage,
  effectiveScale,
  layoutPages,
  pageLeft,
  renderOrder,
  scrollTopForPage,
  wheelZoomFactor,
  type PageLayout,
  type PageSize,
  type Viewport,
} from './layout'
import { Page, type RenderPageOverlay } from './Page'
import { installTextLayerCopy } from './textCopy'
import { focusPageView } from './pageFocus'
import './pages.css'

type Props = { renderOverlay?: RenderPageOverlay }

/** Where a request scrolls to: the page's top, or the named height on the page (page units) at the viewport's top. */
function scrollTopForRequest(layout: PageLayout, sizes: readonly PageSize[], request: GoTo): number | null {
  const top = scrollTopForPage(layout, request.page)
  if (top === null || request.top === undefined) return top
  const height = sizes[request.page - 1]?.height ?? 0
  return top + Math.min(Math.max(request.top, 0), height) * layout.scale
}

/** The page list of the open document; rebuilt from scratch for every newly loaded document. */
export function PageList({ renderOverlay }: Props) {
  const pdf = useDocument((s) => s.pdf)
  const sizes = useDocument((s) => s.sizes)
  const generation = useDocument((s) => s.generation)
  if (!pdf) return null
  return <PageScroller key={generation} pdf={pdf} sizes={sizes} renderOverlay={renderOverlay} />
}

type ScrollerProps = { pdf: PDFDocumentProxy; sizes: readonly PageSize[]; renderOverlay?: RenderPageOverlay }

type Gesture = Event & { scale: number }

function PageScroller({ pdf, sizes, renderOverlay }: ScrollerProps) {
  const mode = useView((s) => s.mode)
  const custom = useView((s) => s.custom)
  const goTo = useView((s) => s.goTo)
  const viewportRef = useRef<HTMLDivElement>(null)
  const [viewSize, setViewSize] = useState({ width: 0, height: 0 })
  // The near pages, each with its rank in the order of rendering (0 renders first).
  const [near, setNear] = useState<ReadonlyMap<number, number>>(() => new Map())

  const scale = effectiveScale(mode, custom, sizes, viewSize.width, viewSize.height)
  const layout = useMemo(() => layoutPages(sizes, scale, viewSize.width), [sizes, scale, viewSize.width])

  // What the viewport showed when the layout was last applied: the anchor of the next change is taken
  // from it, because by the time a new layout is committed the browser may already have clamped the scroll.
  const shown = useRef<{ layout: PageLayout; view: Viewport } | null>(null)
  const frame = useRef(0)

  const readView = useCallback((): Viewport => {
    const el = viewportRef.current!
    return { scrollLeft: el.scrollLeft, scrollTop: el.scrollTop, width: el.clientWidth, height: el.clientHeight }
  }, [])

  const track = useCallback(
    (current: PageLayout) => {
      const view = readView()
      if (shown.current) shown.current = { layout: current, view }
      useView.getState().setPage(currentPage(current, view.scrollTop, view.height))
      const next = renderOrder(sizes, current, view)
      setNear((old) => (next.size === old.size && [...next].every(([i, rank]) => old.get(i) === rank) ? old : next))
    },
    [readView, sizes],
  )

  // The viewport's size is observed continuously: the fit modes follow it.
  useLayoutEffect(() => {
    const el = viewportRef.current!
    const size = () => ({ width: el.clientWidth, height: el.clientHeight })
    setViewSize(size())
    // Synchronously, so that the anchor is taken before the browser reports a scroll clamped by the resize.
    const observer = new ResizeObserver(() => flushSync(() => setViewSize(size())))
    observer.observe(el)
    return () => observer.disconnect()
  }, [])

  // Apply a new layout: the first one starts at the top-left (or at a recorded request), later ones keep
  // the middle of the viewport on the same spot of the same page.
  useLayoutEffect(() => {
    const el = viewportRef.current!
    if (viewSize.height <= 0) return
    useView.getState().setScale(scale)
    const before = shown.current
    if (!before) {
      el.scrollTop = 0
      el.scrollLeft = 0
      const request = useView.getState().goTo
      const top = request ? scrollTopForRequest(layout, sizes, request) : null
      if (top !== null) el.scrollTop = Math.round(top)
    } else if (before.layout !== layout) {
      const anchor = captureAnchor(sizes, before.layout, before.view)
      if (anchor) {
        const next = anchoredScroll(anchor, sizes, layout, viewSize)
        el.scrollTop = next.scrollTop
        el.scrollLeft = next.scrollLeft
      }
    }
    shown.current = { layout, view: readView() }
    track(layout)
  }, [layout, scale, sizes, viewSize, readView, track])

  // A newly opened document takes the keyboard focus, so that the keys scroll it straight away.
  useEffect(() => focusPageView(viewportRef.current), [])

  // Navigation: every new request moves, even to the page already current.
  const handledSeq = useRef(goTo?.seq ?? null)
  useLayoutEffect(() => {
    if (!goTo || goTo.seq === handledSeq.current) return
    handledSeq.current = goTo.seq
    const top = scrollTopForRequest(shown.current?.layout ?? layout, sizes, goTo)
    if (top === null) return
    // Engines differ on a fractional scroll offset (Chromium rounds it, WebKit cuts it): give a whole pixel.
    viewportRef.current!.scrollTop = Math.round(top)
    track(shown.current?.layout ?? layout)
  }, [goTo, layout, sizes, track])

  // Scrolling: the current page and the near pages are worked out at most once per display frame.
  const onScroll = useCallback(() => {
    if (shown.current) shown.current = { layout: shown.current.layout, view: readView() }
    if (frame.current) return
    frame.current = requestAnimationFrame(() => {
      frame.current = 0
      if (shown.current) track(shown.current.layout)
    })
  }, [track, readView])
  useEffect(() => () => cancelAnimationFrame(frame.current), [])
  useEffect(() => installTextLayerCopy(), [])

  // Ctrl/⌘ + wheel and pinch zoom the view instead of the browser page; a plain wheel scrolls.
  useEffect(() => {
    const el = viewportRef.current!
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return
      event.preventDefault()
      const view = useView.getState()
      view.setZoom(view.scale * wheelZoomFactor(event.deltaY, event.deltaMode))
    }
    let gestureStart = 1
    const onGestureStart = (event: Event) => {
      event.preventDefault()
      gestureStart = useView.getState().scale
    }
    const onGestureChange = (event: Event) => {
      event.preventDefault()
      useView.getState().setZoom(gestureStart * (event as Gesture).scale)
    }
    el.addEventListener('wheel', onWheel, { passive: false })
    el.addEventListener('gesturestart', onGestureStart)
    el.addEventListener('gesturechange', onGestureChange)
    return () => {
      el.removeEventListener('wheel', onWheel)
      el.removeEventListener('gesturestart', onGestureStart)
      el.removeEventListener('gesturechange', onGestureChange)
    }
  }, [])

  return (
    <div className="page-viewport" ref={viewportRef} onScroll={onScroll} dir="ltr" tabIndex={-1}>
      <div className="page-content" style={{ width: layout.contentWidth, height: layout.contentHeight }}>
        {viewSize.height > 0 &&
          sizes.map((size, i) => (
            <Page
              key={i}
              pdf={pdf}
              index={i}
              size={size}
              scale={scale}
              left={pageLeft(layout, size)}
              top={layout.tops[i]}
              near={near.has(i)}
              rank={near.get(i) ?? -1}
              renderOverlay={renderOverlay}
            />
          ))}
      </div>
    </div>
  )
}
