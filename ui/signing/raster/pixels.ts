// Pixel rules over RGBA buffers (8 bits a channel, rows top to bottom), free of any canvas.

/** An RGBA raster; ImageData fits this shape. */
export type Raster = { data: Uint8ClampedArray; width: number; height: number }
export type PixelBox = { left: number; top: number; width: number; height: number }

/** A pixel is ink when its alpha is above this. */
export const inkAlphaThreshold = 8
/** Pictures are reduced so that their longer side is at most this many pixels. */
export const pictureSideLimit = 1600

/** The ink's bounding box widened by `margin` on every side and clamped to the raster; null without ink. */
export function inkBounds(raster: Raster, margin: number): PixelBox | null {
  const { data, width, height } = raster
  let minX = width
  let minY = height
  let maxX = -1
  let maxY = -1
  for (let y = 0; y < height; y++) {
    let rowMin = -1
    let rowMax = -1
    for (let x = 0, i = y * width * 4 + 3; x < width; x++, i += 4) {
      if (data[i] > inkAlphaThreshold) {
        if (rowMin < 0) rowMin = x
        rowMax = x
      }
    }
    if (rowMin < 0) continue
    if (minY > y) minY = y
    maxY = y
    if (rowMin < minX) minX = rowMin
    if (rowMax > maxX) maxX = rowMax
  }
  if (maxY < 0) return null
  const left = Math.max(0, minX - margin)
  const top = Math.max(0, minY - margin)
  const right = Math.min(width - 1, maxX + margin)
  const bottom = Math.min(height - 1, maxY + margin)
  return { left, top, width: right - left + 1, height: bottom - top + 1 }
}

/** Copies a region unscaled into a new raster. */
export function cropRaster(raster: Raster, box: PixelBox): Raster {
  const data = new Uint8ClampedArray(box.width * box.height * 4)
  const rowBytes = box.width * 4
  for (let row = 0; row < box.height; row++) {
    const from = ((box.top + row) * raster.width + box.left) * 4
    data.set(raster.data.subarray(from, from + rowBytes), row * rowBytes)
  }
  return { data, width: box.width, height: box.height }
}

/** Trim to ink: the inked region plus the margin, or null when nothing is inked. */
export function trimRaster(raster: Raster, margin: number): Raster | null {
  const box = inkBounds(raster, margin)
  return box && cropRaster(raster, box)
}

/** How much of a pixel's alpha survives at luminance L: paper white goes, dark ink stays. */
export function inkFactor(luminance: number): number {
  if (luminance >= 225) return 0
  if (luminance <= 150) return 1
  return (225 - luminance) / 75
}

export function luminance(red: number, green: number, blue: number): number {
  return 0.299 * red + 0.587 * green + 0.114 * blue
}

/** Turns light paper transparent in place; colours stay, only alpha changes. */
export function paperToTransparent(raster: Raster): void {
  const { data } = raster
  for (let i = 0; i < data.length; i += 4) {
    const k = inkFactor(luminance(data[i], data[i + 1], data[i + 2]))
    if (k !== 1) data[i + 3] = Math.round(data[i + 3] * k)
  }
}

/** The size a picture is processed at: longer side at most `limit`, never enlarged. */
export function reducedSize(width: number, height: number, limit = pictureSideLimit): { width: number; height: number } {
  const scale = Math.min(1, limit / Math.max(width, height))
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) }
}
