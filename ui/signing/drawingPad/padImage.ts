// Renders the pad's strokes into a trimmed, transparent signature picture.
import { createSurface, signatureImageOf, trimToInk, type SignatureImage } from '../raster/trimToInk'
import { EXPORT_SCALE, IMAGE_MARGIN, rasterSize, renderStrokes, type Stroke } from './strokes'

/**
 * The strokes at three times the pad's on-screen size (never the screen's pixel ratio), so the
 * picture is equally sharp on every screen, trimmed to the ink with a 10-pixel margin.
 */
export function padImage(strokes: readonly Stroke[], width: number, height: number, color: string): SignatureImage | null {
  if (strokes.length === 0) return null
  const size = rasterSize(width, height, EXPORT_SCALE)
  if (size.width < 1 || size.height < 1) return null
  const { canvas, context } = createSurface(size.width, size.height)
  renderStrokes(context, strokes, EXPORT_SCALE, color)
  const trimmed = trimToInk(canvas, IMAGE_MARGIN)
  return trimmed && signatureImageOf(trimmed)
}
