// The surface of the Draw tab: records pointer input as vector strokes and shows them smoothed
// at the screen's pixel density.
import './DrawingPad.css'
import { useCallback, useEffect, useImperativeHandle, useRef, type PointerEvent as ReactPointerEvent, type Ref } from 'react'
import { directionOf, useLang } from '../../core/lang'
import type { SignatureImage } from '../raster/trimToInk'
import { padImage } from './padImage'
import { hasInk, rasterSize, renderStrokes, type Point, type Stroke } from './strokes'

export type DrawingPadHandle = {
  /** Empties the pad and reports no ink. */
  clear: () => void
  /** Drops the last stroke and reports whether any remain. */
  undo: () => void
  /** The drawing as a trimmed transparent picture, or null when there is nothing to show. */
  toImage: () => SignatureImage | null
}

type Props = {
  color: string
  /** Receives the ink flag: whether at least one finished stroke is on the pad. */
  onInk: (ink: boolean) => void
  label?: string
  ref?: Ref<DrawingPadHandle>
}

export function DrawingPad({ color, onInk, label, ref }: Props) {
  const lang = useLang((s) => s.lang)
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const strokes = useRef<Stroke[]>([])
  const drawing = useRef(false)
  const size = useRef({ width: 0, height: 0, ratio: 1 })
  const colorRef = useRef(color)
  colorRef.current = color
  const onInkRef = useRef(onInk)
  onInkRef.current = onInk

  const redraw = useCallback(() => {
    const canvas = canvasRef.current
    const ctx = canvas?.getContext('2d')
    if (!canvas || !ctx) return
    ctx.setTransform(1, 0, 0, 1, 0, 0)
    ctx.clearRect(0, 0, canvas.width, canvas.height)
    renderStrokes(ctx, strokes.current, size.current.ratio, colorRef.current)
  }, [])

  // The backing raster follows the pad's size and the pixel ratio so strokes stay sharp.
  const measure = useCallback(() => {
    const canvas = canvasRef.current
    if (!canvas) return
    const rect = canvas.getBoundingClientRect()
    const ratio = window.devicePixelRatio || 1
    size.current = { width: rect.width, height: rect.height, ratio }
    const backing = rasterSize(rect.width, rect.height, ratio)
    if (canvas.width !== backing.width) canvas.width = backing.width
    if (canvas.height !== backing.height) canvas.height = backing.height
    redraw()
  }, [redraw])

  useEffect(() => {
    const canvas = canvasRef.current
    if (!canvas) return
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(canvas)
    // A change of pixel ratio (another screen, browser zoom) need not change the CSS size.
    let media: MediaQueryList | null = null
    const watchRatio = () => {
      media?.removeEventListener('change', onRatio)
      media = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
      media.addEventListener('change', onRatio)
    }
    const onRatio = () => {
      watchRatio()
      measure()
    }
    watchRatio()
    window.addEventListener('resize', measure)
    return () => {
      observer.disconnect()
      media?.removeEventListener('change', onRatio)
      window.removeEventListener('resize', measure)
    }
  }, [measure])

  useEffect(redraw, [color, redraw])

  useImperativeHandle(
    ref,
    () => ({
      clear: () => {
        strokes.current = []
        drawing.current = false
        redraw()
        onInkRef.current(false)
      },
      undo: () => {
        strokes.current = strokes.current.slice(0, -1)
        drawing.current = false
        redraw()
        onInkRef.current(hasInk(strokes.current))
      },
      toImage: () => padImage(strokes.current, size.current.width, size.current.height, colorRef.current),
    }),
    [redraw],
  )

  const pointAt = (event: { clientX: number; clientY: number }, rect: DOMRect): Point => ({
    x: event.clientX - rect.left,
    y: event.clientY - rect.top,
  })

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0) return
    const canvas = event.currentTarget
    event.preventDefault()
    try {
      canvas.setPointerCapture(event.pointerId)
    } catch {
      // A pointer that is already gone cannot be captured; the stroke still starts.
    }
    drawing.current = true
    strokes.current = [...strokes.current, [pointAt(event, canvas.getBoundingClientRect())]]
    redraw()
  }

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!drawing.current) return
    const rect = event.currentTarget.getBoundingClientRect()
    const native = event.nativeEvent
    const coalesced = typeof native.getCoalescedEvents === 'function' ? native.getCoalescedEvents() : []
    const samples = coalesced.length > 0 ? coalesced : [native]
    const current = strokes.current[strokes.current.length - 1]
    for (const sample of samples) current.push(pointAt(sample, rect))
    redraw()
  }

  const onPointerUp = () => {
    if (!drawing.current) return
    drawing.current = false
    onInkRef.current(true)
  }

  const onPointerCancel = () => {
    drawing.current = false
  }

  return (
    <div className="drawing-pad">
      <div className="drawing-pad-guides" dir={directionOf(lang)} aria-hidden="true">
        <div className="drawing-pad-line" />
        <div className="drawing-pad-mark">✕</div>
      </div>
      <canvas
        ref={canvasRef}
        role="img"
        aria-label={label}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel}
        onContextMenu={(event) => event.preventDefault()}
      />
    </div>
  )
}
