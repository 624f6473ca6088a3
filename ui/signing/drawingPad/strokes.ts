// The drawing pad's vector model: strokes in screen pixels, their smoothed rendering at any
// scale, and the geometry of the backing raster and the guides.

export type Point = { x: number; y: number }
export type Stroke = Point[]

/** Line width in screen pixels. */
export const STROKE_WIDTH = 2.6
/** The image is rendered at three times the on-screen size, whatever the screen's density. */
export const EXPORT_SCALE = 3
/** Transparent margin kept around the ink when the image is trimmed. */
export const IMAGE_MARGIN = 10
export const PAD_HEIGHT = 200

/** The calls of a 2D context the renderer needs; a canvas context satisfies it. */
export type StrokeSink = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'beginPath' | 'moveTo' | 'lineTo' | 'quadraticCurveTo' | 'arc' | 'fill' | 'stroke'
> & {
  lineCap: CanvasLineCap
  lineJoin: CanvasLineJoin
  lineWidth: number
  strokeStyle: string | CanvasGradient | CanvasPattern
  fillStyle: string | CanvasGradient | CanvasPattern
}

/**
 * Draws every stroke at scale f in one colour. Inner points are control points of quadratic
 * curves that end half-way to the next point, which smooths the polyline without overshooting.
 */
export function renderStrokes(ctx: StrokeSink, strokes: readonly Stroke[], f: number, color: string): void {
  ctx.save()
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'
  ctx.lineWidth = STROKE_WIDTH * f
  ctx.strokeStyle = color
  ctx.fillStyle = color
  for (const stroke of strokes) {
    if (stroke.length === 0) continue
    const [first] = stroke
    if (stroke.length === 1) {
      ctx.beginPath()
      ctx.arc(first.x * f, first.y * f, (STROKE_WIDTH / 2) * f, 0, Math.PI * 2)
      ctx.fill()
      continue
    }
    ctx.beginPath()
    ctx.moveTo(first.x * f, first.y * f)
    for (let i = 1; i < stroke.length - 1; i++) {
      const p = stroke[i]
      const next = stroke[i + 1]
      ctx.quadraticCurveTo(p.x * f, p.y * f, ((p.x + next.x) / 2) * f, ((p.y + next.y) / 2) * f)
    }
    const last = stroke[stroke.length - 1]
    ctx.lineTo(last.x * f, last.y * f)
    ctx.stroke()
  }
  ctx.restore()
}

/** Pixel size of a raster that shows a width × height area at the given scale. */
export function rasterSize(width: number, height: number, scale: number): { width: number; height: number } {
  return { width: Math.round(width * scale), height: Math.round(height * scale) }
}

/** Whether the drawing holds at least one stroke: what undo and clear report as the ink flag. */
export function hasInk(strokes: readonly Stroke[]): boolean {
  return strokes.length > 0
}
