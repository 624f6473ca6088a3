import { describe, expect, it } from 'vitest'
import { EDGE, GAP, placeTooltip, type Box } from './placement'

const view = { width: 1000, height: 700 }
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height })
const tip = { width: 120, height: 24 }

describe('tooltip placement', () => {
  it.each([
    // name, control, direction, expected
    ['an icon button: centred below', box(500, 10, 32, 32), 'ltr', { left: 456, top: 42 + GAP, side: 'below' }],
    ['the same in right to left', box(500, 10, 32, 32), 'rtl', { left: 456, top: 42 + GAP, side: 'below' }],
    ['at the left edge: kept inside', box(2, 10, 32, 32), 'rtl', { left: EDGE, top: 42 + GAP, side: 'below' }],
    ['at the right edge: kept inside', box(980, 10, 20, 32), 'ltr', { left: 1000 - EDGE - 120, top: 42 + GAP, side: 'below' }],
    ['at the bottom: above the control', box(500, 660, 32, 32), 'ltr', { left: 456, top: 660 - GAP - 24, side: 'above' }],
    ['a wide row, left to right: at its left edge', box(100, 200, 400, 40), 'ltr', { left: 100, top: 240 + GAP, side: 'below' }],
    ['a wide row, right to left: at its right edge', box(100, 200, 400, 40), 'rtl', { left: 380, top: 240 + GAP, side: 'below' }],
  ] as const)('%s', (_, control, dir, expected) => {
    expect(placeTooltip(control, tip, view, dir)).toEqual(expected)
  })

  it('stays inside a window too small for it on either side', () => {
    const small = { width: 100, height: 60 }
    const place = placeTooltip(box(40, 20, 20, 20), { width: 300, height: 40 }, small, 'ltr')
    expect(place.left).toBe(EDGE)
    expect(place.top).toBeGreaterThanOrEqual(EDGE)
  })
})
