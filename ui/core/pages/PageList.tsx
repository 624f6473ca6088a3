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
  mountedRange,
  pageLeft,
  renderOrder,
  scrollTopForPage,
  steadyScrollTop,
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

function pageRange(first: number, last: number): number[] {
  const out: number[] = []
  for (let i = first; i <= last; i++) out.push(i)
  return out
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

/** The pages that exist as elements (a range around the viewport) and, among them, the near ones by rank. */
type Mounted = { first: number; last: number; near: ReadonlyMap<number, number> }

const sameMounted = (a: Mounted, b: Mounted) =>
  a.first === b.first && a.last === b.last && a.near.size === b.near.size && [...b.near].every(([i, rank]) => a.near.get(i) === rank)

function PageScroller({ pdf, sizes, renderOverlay }: ScrollerProps) {
  const mode = useView((s) => s.mode)
  const custom = useView((s) => s.custom)
  const goTo = useView((s) => s.goTo)
  const viewportRef = useRef<HTMLDivElement>(null)
  const [viewSize, setViewSize] = useState({ width: 0, height: 0 })
  // Only the pages around the viewport are elements; the near ones among them carry their rank in the
  // order of rendering (0 renders first). Everything else is empty space in the sized content.
  const [mounted, setMounted] = useState<Mounted>(() => ({ first: 0, last: -1, near: new Map() }))
  const mountedNow = useRef(mounted)

  const scale = effectiveScale(mode, custom, sizes, viewSize.width, viewSize.height)
  const layout = useMemo(() => layoutPages(sizes, scale, viewSize.width), [sizes, scale, viewSize.width])

  // What the viewport showed when the layout was last applied: the anchor of the next change is taken
  // from it, because by the time a new layout is committed the browser may already have clamped the scroll.
  const shown = useRef<{ layout: PageLayout; view: Viewport } | null>(null)
  const frame = useRef(0)
  const asked = useRef<number | null>(null)
  /** Engines differ on a fractional scroll offset (Chromium rounds it, WebKit cuts it): give a whole pixel. */
  const scrollToTop = useCallback((el: HTMLElement, top: number) => {
    asked.current = top
    el.scrollTop = Math.round(top)
  }, [])

  const readView = useCallback((): Viewport => {
    const el = viewportRef.current!
    // The offset this list asked for, while the engine's whole-pixel offset still matches it: repeated
    // adjustments (measurements arriving one batch after another) then never drift by their rounding.
    const top = el.scrollTop
    const scrollTop = asked.current !== null && Math.abs(top - asked.current) < 1 ? asked.current : top
    return { scrollLeft: el.scrollLeft, scrollTop, width: el.clientWidth, height: el.clientHeight }
  }, [])

  const track = useCallback(
    (current: PageLayout) => {
      const view = readView()
      if (shown.current) shown.current = { layout: current, view }
      useView.getState().setPage(currentPage(current, view.scrollTop, view.height))
      const [first, last] = mountedRange(current, view)
      const next = { first, last, near: renderOrder(current.sizes, current, view) }
      if (sameMounted(mountedNow.current, next)) return
      mountedNow.current = next
      setMounted(next)
      // Pages about to be shown are measured before the others.
      if (useDocument.getState().measuring) useDocument.getState().wantSizes(pageRange(first, last))
    },
    [readView],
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
      if (top !== null) scrollToTop(el, top)
    } else if (before.layout !== layout) {
      // The zoom, the window and the old sizes would give the old scale: the change came from the sizes
      // alone (measurements replacing estimates, a fit scale following a wider or taller page that became
      // known). The page at the top edge then stays put, so a page the user asked for does not move away.
      const sameView = before.view.width === viewSize.width && before.view.height === viewSize.height
      if (sameView && effectiveScale(mode, custom, before.layout.sizes, viewSize.width, viewSize.height) === before.layout.scale) {
        scrollToTop(el, steadyScrollTop(before.layout, layout, before.view.scrollTop))
        if (before.layout.scale !== layout.scale) {
          const anchor = captureAnchor(before.layout.sizes, before.layout, before.view)
          if (anchor) el.scrollLeft = anchoredScroll(anchor, sizes, layout, viewSize).scrollLeft
        }
      } else {
        const anchor = captureAnchor(before.layout.sizes, before.layout, before.view)
        if (anchor) {
          const next = anchoredScroll(anchor, sizes, layout, viewSize)
          scrollToTop(el, next.scrollTop)
          el.scrollLeft = next.scrollLeft
        }
      }
    }
    shown.current = { layout, view: readView() }
    track(layout)
  }, [layout, scale, sizes, viewSize, mode, custom, readView, track])

  // A newly opened document takes the keyboard focus, so that the keys scroll it straight away.
  useEffect(() => focusPageView(viewportRef.current), [])

  // Navigation: every new request moves, even to the page already current.
  const handledSeq = useRef(goTo?.seq ?? null)
  useLayoutEffect(() => {
    if (!goTo || goTo.seq === handledSeq.current) return
    handledSeq.current = goTo.seq
    const top = scrollTopForRequest(shown.current?.layout ?? layout, sizes, goTo)
    if (top === null) return
    scrollToTop(viewportRef.current!, top)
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
          pageRange(mounted.first, Math.min(mounted.last, sizes.length - 1)).map((i) => (
            <Page
              key={i}
              pdf={pdf}
              index={i}
              size={sizes[i]}
              scale={scale}
              left={pageLeft(layout, sizes[i])}
              top={layout.tops[i]}
              near={mounted.near.has(i)}
              rank={mounted.near.get(i) ?? -1}
              renderOverlay={renderOverlay}
            />
          ))}
      </div>
    </div>
  )
}
