import { describe, expect, it } from 'vitest'
import { inkBounds, inkFactor, paperToTransparent, reducedSize, trimRaster, type Raster } from './pixels'

function raster(width: number, height: number, ink: [x: number, y: number, alpha: number][] = []): Raster {
  const data = new Uint8ClampedArray(width * height * 4)
  for (const [x, y, alpha] of ink) {
    data.set([10, 20, 30, alpha], (y * width + x) * 4)
  }
  return { data, width, height }
}

describe('trim to ink', () => {
  it('finds nothing on a fully transparent surface', () => {
    expect(trimRaster(raster(20, 10), 8)).toBeNull()
  })

  it.each([
    ['alpha 8 is not ink', 8, null],
    ['alpha 9 is ink', 9, { left: 2, top: 1, width: 3, height: 3 }],
  ] as const)('%s', (_name, alpha, expected) => {
    expect(inkBounds(raster(10, 10, [[3, 2, alpha]]), 1)).toEqual(expected)
  })

  it('a single ink pixel at (0, 0) with margin 8 trims to 9 × 9, the pixel kept in its corner', () => {
    const trimmed = trimRaster(raster(50, 40, [[0, 0, 255]]), 8)!
    expect([trimmed.width, trimmed.height]).toEqual([9, 9])
    expect([...trimmed.data.subarray(0, 4)]).toEqual([10, 20, 30, 255])
    expect(trimmed.data.subarray(4).every((v) => v === 0)).toBe(true)
  })

  it('widens the ink by the margin on every side, clamped to the surface, and copies the region unscaled', () => {
    const source = raster(100, 60, [[20, 30, 200], [40, 35, 100], [97, 58, 9]])
    expect(inkBounds(source, 4)).toEqual({ left: 16, top: 26, width: 84, height: 34 })
    const trimmed = trimRaster(source, 4)!
    const alphaAt = (x: number, y: number) => trimmed.data[(y * trimmed.width + x) * 4 + 3]
    expect([alphaAt(4, 4), alphaAt(24, 9), alphaAt(81, 32)]).toEqual([200, 100, 9])
  })
})

describe('paper to transparent', () => {
  it.each([
    ['white disappears', [255, 255, 255], 0],
    ['luminance 225 disappears', [225, 225, 225], 0],
    ['luminance 187.5 keeps half', [187.5, 187.5, 187.5], 0.5],
    ['luminance 150 keeps all', [150, 150, 150], 1],
    ['black keeps all', [0, 0, 0], 1],
  ] as const)('%s', (_name, [r, g, b], factor) => {
    expect(inkFactor(0.299 * r + 0.587 * g + 0.114 * b)).toBeCloseTo(factor, 9)
  })

  it('weighs the channels by luminance, changes only alpha and rounds it', () => {
    // Pure red has luminance 76.2 (ink); pure green 149.7 (ink); pure blue 29.1; (200, 200, 150) is 194.3.
    const pixels: Raster = {
      data: new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 200, 200, 200, 150, 255, 240, 240, 240, 255, 188, 187, 187, 101]),
      width: 5,
      height: 1,
    }
    paperToTransparent(pixels)
    const alpha = Math.round(255 * (225 - (0.299 * 200 + 0.587 * 200 + 0.114 * 150)) / 75)
    expect([...pixels.data]).toEqual([255, 0, 0, 255, 0, 255, 0, 200, 200, 200, 150, alpha, 240, 240, 240, 0, 188, 187, 187, 51])
  })
})

describe('reduced size', () => {
  it.each([
    [4000, 3000, 1600, 1200],
    [3000, 4000, 1200, 1600],
    [800, 600, 800, 600],
    [1600, 10, 1600, 10],
    [100000, 10, 1600, 1],
  ])('%d × %d is processed at %d × %d', (width, height, w, h) => {
    expect(reducedSize(width, height)).toEqual({ width: w, height: h })
  })
})
