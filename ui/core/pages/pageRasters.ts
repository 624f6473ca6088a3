// The page rasters on screen, per document, so that a thumbnail of a page already drawn is made by
// scaling that raster down instead of drawing the page a second time (every glyph again, on the same
// canvas engine the pages need at that moment).
import type { PDFDocumentProxy } from 'pdfjs-dist'

const rasters = new WeakMap<PDFDocumentProxy, Map<number, HTMLCanvasElement>>()

/** Publishes a page's current raster; the returned function withdraws it (only if still the current one). */
export function registerPageRaster(pdf: PDFDocumentProxy, pageNumber: number, canvas: HTMLCanvasElement): () => void {
  let pages = rasters.get(pdf)
  if (!pages) rasters.set(pdf, (pages = new Map()))
  pages.set(pageNumber, canvas)
  return () => {
    if (pages.get(pageNumber) === canvas) pages.delete(pageNumber)
  }
}

/** Releases a canvas's backing store at once instead of at garbage collection, and takes it out of the page. */
export function freeCanvas(canvas: HTMLCanvasElement): void {
  canvas.width = 0
  canvas.height = 0
  canvas.remove()
}

export function pageRaster(pdf: PDFDocumentProxy, pageNumber: number): HTMLCanvasElement | null {
  const canvas = rasters.get(pdf)?.get(pageNumber)
  return canvas && canvas.width > 0 && canvas.height > 0 ? canvas : null
}

/**
 * Draws `source` scaled into `target`'s whole area. Halved in steps first, each with smoothing, so
 * that thin strokes and small text average out instead of being skipped (one large step samples
 * only some of the source's pixels).
 */
export function drawScaledDown(source: HTMLCanvasElement, target: HTMLCanvasElement): void {
  let from: HTMLCanvasElement = source
  const steps: HTMLCanvasElement[] = []
  while (from.width > target.width * 2 && from.height > target.height * 2) {
    const half = document.createElement('canvas')
    half.width = Math.ceil(from.width / 2)
    half.height = Math.ceil(from.height / 2)
    const context = half.getContext('2d')!
    context.imageSmoothingQuality = 'high'
    context.drawImage(from, 0, 0, half.width, half.height)
    steps.push(half)
    from = half
  }
  const context = target.getContext('2d')!
  context.imageSmoothingQuality = 'high'
  context.fillStyle = '#fff'
  context.fillRect(0, 0, target.width, target.height)
  context.drawImage(from, 0, 0, target.width, target.height)
  steps.forEach(freeCanvas)
}
