// One page of the list: a white rectangle that holds a raster only while near the viewport,
// a selectable text layer built the first time it is near, and the overlays of other features.
import { memo, useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react'
import { TextLayer, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from 'pdfjs-dist'
import { readTextContent, textContentStream, textItems, TEXT_LAYER_PARAMS } from '../textContent'
import { useFindMarks } from '../find/useFindMarks'
import { rasterSize, RERENDER_DELAY_MS, SPINNER_DELAY_MS, type PageSize } from './layout'
import { LinkLayer } from './LinkLayer'
import { freeCanvas, registerPageRaster } from './pageRasters'
import { renderQueueFor } from './renderQueue'
import { registerTextLayer, type BuiltTextLayer } from './textLayers'

/** Draws a feature's layer over a page; laid out in the page element's own pixels (page units × scale). */
export type RenderPageOverlay = (pageNumber: number, scale: number, size: PageSize) => ReactNode

type Props = {
  pdf: PDFDocumentProxy
  index: number
  size: PageSize
  scale: number
  left: number
  top: number
  near: boolean
  /** Order of rendering among the near pages: the page at the current-page line first. */
  rank: number
  renderOverlay?: RenderPageOverlay
}

/** Cancellations (a newer render, a released document) end silently. */
export function isCancellation(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name
  return name === 'RenderingCancelledException' || name === 'AbortException'
}

/** A page's text layer: being read and laid out until `done`; `stop` ends the reading of its text. */
type TextLayerState = { current: TextLayer | null; cancelled: boolean; done: boolean; stop: () => void; unregister?: () => void }

function stopTextLayer(layer: TextLayerState) {
  layer.cancelled = true
  layer.stop()
  layer.current?.cancel()
  layer.unregister?.()
}

/** While the mouse selects text, the end block covers the layer (as in PDF.js's own viewer). */
function startSelecting(event: ReactPointerEvent<HTMLDivElement>) {
  if (event.button !== 0) return
  const layer = event.currentTarget
  layer.classList.add('selecting')
  window.addEventListener('pointerup', () => layer.classList.remove('selecting'), { once: true })
}

function PageImpl({ pdf, index, size, scale, left, top, near, rank, renderOverlay }: Props) {
  const pageNumber = index + 1
  const rasterHost = useRef<HTMLDivElement>(null)
  const textHost = useRef<HTMLDivElement>(null)
  const canvas = useRef<HTMLCanvasElement | null>(null)
  const renderedScale = useRef<number | null>(null)
  const withdrawRaster = useRef<(() => void) | null>(null)
  const [hasRaster, setHasRaster] = useState(false)
  const [retry, setRetry] = useState(0)
  // The raster has been drawn (or has failed) once: the text and link layers follow it.
  const [drawn, setDrawn] = useState(false)
  const [userUnit, setUserUnit] = useState(1)
  const order = useRef(rank)
  order.current = rank
  const textLayer = useRef<TextLayerState | null>(null)
  const [built, setBuilt] = useState<BuiltTextLayer | null>(null)
  useFindMarks(pageNumber, built)

  // Raster: dropped when the page leaves the near region; otherwise (re-)rendered for the current scale,
  // at once when there is nothing to show and after a pause when a stretched older raster covers the wait.
  useEffect(() => {
    if (!near) {
      if (canvas.current) {
        withdrawRaster.current?.()
        freeCanvas(canvas.current)
        canvas.current = null
        renderedScale.current = null
        setHasRaster(false)
        // Lets the library drop what it kept for drawing this page.
        pdf.getPage(pageNumber).then((page) => page.cleanup(), () => {})
      }
      return
    }
    if (renderedScale.current === scale) return
    let cancelled = false
    let task: RenderTask | null = null
    let fresh: HTMLCanvasElement | null = null
    const render = async () => {
      const page = await pdf.getPage(pageNumber)
      if (cancelled) return
      // From the page itself: its size in the list may still be an estimate while pages are being measured.
      const { width, height } = page.getViewport({ scale: 1 })
      const raster = rasterSize({ width, height }, scale, window.devicePixelRatio || 1)
      fresh = document.createElement('canvas')
      fresh.width = raster.width
      fresh.height = raster.height
      fresh.className = 'page-raster'
      task = page.render({ canvas: fresh, viewport: page.getViewport({ scale: raster.renderScale }) })
      await task.promise
      if (cancelled) return
      // The new raster replaces the old one in one step.
      const old = canvas.current
      rasterHost.current?.append(fresh)
      withdrawRaster.current?.()
      if (old) freeCanvas(old)
      canvas.current = fresh
      withdrawRaster.current = registerPageRaster(pdf, pageNumber, fresh)
      fresh = null
      renderedScale.current = scale
      setHasRaster(true)
      setDrawn(true)
    }
    let dequeue: (() => void) | null = null
    const enqueue = () => {
      dequeue = renderQueueFor(pdf).add(
        () => order.current,
        () =>
          render().catch((error) => {
            if (fresh) freeCanvas(fresh)
            if (cancelled) return
            // Stopped by the library itself, not by this page: asked for again.
            if (isCancellation(error)) setRetry((n) => (n < 3 ? n + 1 : n))
            else {
              console.warn(`page ${pageNumber}:`, error)
              setDrawn(true)
            }
          }),
      )
    }
    // Nothing to show: queued at once, with the other pages that came near in this commit, so that the
    // queue starts with the page in view. A stretched older raster covers the re-render pause.
    const timer = canvas.current ? window.setTimeout(enqueue, RERENDER_DELAY_MS) : 0
    if (!canvas.current) enqueue()
    return () => {
      cancelled = true
      window.clearTimeout(timer)
      dequeue?.()
      task?.cancel()
    }
    // Not the listed size: a measurement replacing an estimate must not stop a render (it draws from the page).
  }, [pdf, pageNumber, scale, near, retry])

  // The spinner shows at once on a page without its raster, but turns only after a moment: a spinning
  // element makes the engine compose the whole window on every frame, time the pages being drawn then
  // lack, and most pages are drawn sooner.
  const waiting = near && !hasRaster
  const [slow, setSlow] = useState(false)
  useEffect(() => {
    if (!waiting) {
      setSlow(false)
      return
    }
    const timer = window.setTimeout(() => setSlow(true), SPINNER_DELAY_MS)
    return () => window.clearTimeout(timer)
  }, [waiting])

  // Text layer: built once, the first time the page is near, in page units; the scale variables stretch it.
  // Once built it stays when the page leaves the near region; one still being read or laid out then stops
  // (the worker serves the pages the user went on to) and is built afresh when the page comes near again.
  useEffect(() => {
    // After the raster (or its failure): the page is seen before its text is read, as in PDF.js's viewer.
    if (!near || !drawn || textLayer.current || !textHost.current) return
    const container = textHost.current
    const reading = new AbortController()
    const layer: TextLayerState = { current: null, cancelled: false, done: false, stop: () => reading.abort() }
    textLayer.current = layer
    let items: ReturnType<typeof textItems> = []
    pdf
      .getPage(pageNumber)
      .then(async (page: PDFPageProxy) => {
        // After the rasters of the pages in view: the worker serves them first.
        await renderQueueFor(pdf).whenPagesIdle()
        if (layer.cancelled) return
        setUserUnit(page.userUnit || 1)
        // Read here rather than by the layer, so that copying and find know the items behind the spans.
        const content = await readTextContent(page, TEXT_LAYER_PARAMS, reading.signal)
        if (layer.cancelled) return
        items = textItems(content)
        layer.current = new TextLayer({ textContentSource: textContentStream(content), container, viewport: page.getViewport({ scale: 1 }) })
        return layer.current.render()
      })
      .then(() => {
        // A block after the text: a drag that leaves the words selects up to the end, not the whole page.
        if (layer.cancelled || !layer.current) return
        const end = document.createElement('div')
        end.className = 'endOfContent'
        container.append(end)
        const builtLayer = { page: pageNumber, container, spans: layer.current.textDivs as HTMLElement[], items }
        layer.unregister = registerTextLayer(builtLayer)
        layer.done = true
        setBuilt(builtLayer)
      })
      .catch((error) => {
        if (!layer.cancelled && !isCancellation(error)) console.warn(`text of page ${pageNumber}:`, error)
      })
    return () => {
      if (layer.done || textLayer.current !== layer) return
      stopTextLayer(layer)
      container.replaceChildren()
      textLayer.current = null
    }
  }, [pdf, pageNumber, near, drawn])

  // Free the raster when the page element goes away (a new document, or the list unmounting).
  useEffect(
    () => () => {
      withdrawRaster.current?.()
      if (canvas.current) freeCanvas(canvas.current)
      canvas.current = null
      if (textLayer.current) stopTextLayer(textLayer.current)
    },
    [],
  )

  const width = size.width * scale
  const height = size.height * scale
  const style = {
    left,
    top,
    width,
    height,
    '--scale-factor': scale,
    '--user-unit': userUnit,
  } as CSSProperties

  return (
    <div className="page" data-page={pageNumber} style={style}>
      <div className="page-raster-host" ref={rasterHost} />
      <div className="textLayer" ref={textHost} onPointerDown={startSelecting} />
      {near && drawn && <LinkLayer pdf={pdf} pageNumber={pageNumber} scale={scale} />}
      {waiting && <div className={slow ? 'page-spinner spinner' : 'page-spinner spinner still'} aria-hidden="true" />}
      {renderOverlay && <div className="page-overlay">{renderOverlay(pageNumber, scale, size)}</div>}
    </div>
  )
}

export const Page = memo(PageImpl)
