import { describe, expect, it } from 'vitest'
import { installCpuOffscreenCanvas } from './cpuOffscreenCanvas'

// A canvas type that records what each context was asked with.
function canvasType() {
  class Canvas {
    getContext(type: string, options?: unknown) {
      return { type, options }
    }
  }
  return Canvas
}

describe('CPU canvases for the rendering worker', () => {
  it.each([
    ['a 2D context asked with nothing', '2d', undefined, { willReadFrequently: true }],
    ['a 2D context with other wishes', '2d', { alpha: false }, { alpha: false, willReadFrequently: true }],
    ['a 2D context that chose the GPU', '2d', { willReadFrequently: false }, { willReadFrequently: false }],
    ['a 2D context that chose the CPU', '2d', { willReadFrequently: true }, { willReadFrequently: true }],
    ['a bitmap context', 'bitmaprenderer', undefined, undefined],
    ['a WebGL context', 'webgl2', { antialias: false }, { antialias: false }],
  ])('%s', (_, type, options, expected) => {
    const Canvas = canvasType()
    installCpuOffscreenCanvas(Canvas.prototype)
    expect(new Canvas().getContext(type, options)).toEqual({ type, options: expected })
  })

  it('installs once per canvas type and leaves the options object it was given alone', () => {
    const Canvas = canvasType()
    expect(installCpuOffscreenCanvas(Canvas.prototype)).toBe(true)
    const wrapped = Canvas.prototype.getContext
    expect(installCpuOffscreenCanvas(Canvas.prototype)).toBe(false)
    expect(Canvas.prototype.getContext).toBe(wrapped)
    const given = { alpha: false }
    new Canvas().getContext('2d', given)
    expect(given).toEqual({ alpha: false })
    expect(installCpuOffscreenCanvas(undefined)).toBe(false)
  })
})
