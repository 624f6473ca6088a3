import { describe, expect, it } from 'vitest'
import { fieldLayoutScale } from './fieldLayout'

describe('the text box field layout scale', () => {
  // Line heights of 12-point text at the page view's scales, and a few whole ones.
  it.each([16.2, 24.3, 36.45, 9.72, 0.5, 97.2])('lays a %d px line out on the next whole pixel, larger, never smaller', (line) => {
    const grow = fieldLayoutScale(line)
    expect(grow).toBeGreaterThan(1)
    expect(line * grow).toBeCloseTo(Math.ceil(line), 9)
  })

  it.each([16, 27, 1, 12 * 1.35 * (10 / 1.35 / 12)])('leaves a whole %d px line as it is', (line) => {
    expect(fieldLayoutScale(line)).toBe(1)
  })

  it.each([0, -3, Number.NaN, Number.POSITIVE_INFINITY])('leaves a field with no usable line (%d) unscaled', (line) => {
    expect(fieldLayoutScale(line)).toBe(1)
  })
})
