import { describe, expect, it } from 'vitest'
import { rasterSize, renderStrokes, type Stroke, type StrokeSink } from './strokes'

function recorder() {
  const calls: unknown[][] = []
  const sink = {
    lineCap: 'butt', lineJoin: 'miter', lineWidth: 1, strokeStyle: '', fillStyle: '',
  } as unknown as StrokeSink
  for (const name of ['save', 'restore', 'beginPath', 'moveTo', 'lineTo', 'quadraticCurveTo', 'arc', 'fill', 'stroke'] as const) {
    ;(sink as unknown as Record<string, unknown>)[name] = (...args: unknown[]) => calls.push([name, ...args])
  }
  return { sink, calls: () => calls.filter(([name]) => name !== 'save' && name !== 'restore') }
}

describe('stroke rendering', () => {
  it('smooths inner points into quadratic curves ending half-way to the next point, scaled', () => {
    const { sink, calls } = recorder()
    const strokes: Stroke[] = [[{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 10 }]]
    renderStrokes(sink, strokes, 2, '#1b2b6b')
    expect(calls()).toEqual([
      ['beginPath'],
      ['moveTo', 0, 0],
      ['quadraticCurveTo', 20, 0, 20, 10],
      ['quadraticCurveTo', 20, 20, 30, 20],
      ['lineTo', 40, 20],
      ['stroke'],
    ])
    expect(sink).toMatchObject({ lineCap: 'round', lineJoin: 'round', lineWidth: 5.2, strokeStyle: '#1b2b6b' })
  })

  it('draws a lone point as a disc of half the line width, two points as a segment, and skips empty strokes', () => {
    const { sink, calls } = recorder()
    renderStrokes(sink, [[], [{ x: 5, y: 6 }], [{ x: 1, y: 1 }, { x: 3, y: 4 }]], 3, '#181c27')
    const recorded = calls()
    expect(recorded[0]).toEqual(['beginPath'])
    expect(recorded[1].slice(0, 3)).toEqual(['arc', 15, 18])
    expect(recorded[1][3]).toBeCloseTo(3.9)
    expect(recorded.slice(2)).toEqual([['fill'], ['beginPath'], ['moveTo', 3, 3], ['lineTo', 9, 12], ['stroke']])
  })

  it('sizes rasters by rounding', () => {
    expect(rasterSize(500, 200, 3)).toEqual({ width: 1500, height: 600 })
    expect(rasterSize(333.5, 200, 1.25)).toEqual({ width: 417, height: 250 })
  })
})
