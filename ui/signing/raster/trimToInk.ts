// Surfaces and trim to ink: the canvas side of the pixel rules, shared by every signature picture.
import { trimRaster } from './pixels'

/** A transparent PNG as a data URL with its width ÷ height. */
export type SignatureImage = { image: string; ratio: number }

export function createSurface(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const context = canvas.getContext('2d', { willReadFrequently: true })
  if (!context) throw new Error('canvas 2d context unavailable')
  return { canvas, context }
}

export function signatureImageOf(canvas: HTMLCanvasElement): SignatureImage {
  return { image: canvas.toDataURL('image/png'), ratio: canvas.width / canvas.height }
}

/** Waits for the face that draws `text` in `font`; a face that fails to load leaves the fallback in place. */
export async function fontReady(font: string, text: string): Promise<void> {
  try {
    await document.fonts.load(font, text)
  } catch {
    // Drawing goes on with whatever face is available.
  }
}

/** A new surface holding the inked region plus `margin` pixels, or null when nothing is inked. */
export function trimToInk(canvas: HTMLCanvasElement, margin: number): HTMLCanvasElement | null {
  const context = canvas.getContext('2d', { willReadFrequently: true })
  if (!context || canvas.width === 0 || canvas.height === 0) return null
  const trimmed = trimRaster(context.getImageData(0, 0, canvas.width, canvas.height), margin)
  if (!trimmed) return null
  const out = createSurface(trimmed.width, trimmed.height)
  const pixels = out.context.createImageData(trimmed.width, trimmed.height)
  pixels.data.set(trimmed.data)
  out.context.putImageData(pixels, 0, 0)
  return out.canvas
}
