import { describe, expect, it } from 'vitest'
import { moveImage, moveTextBox, nudge, resizeCorner, resizeWidth, stepFontSize, type Corner } from './geometry'

const letter = { width: 612, height: 792 }
const close = (box: Record<string, number>, expected: Record<string, number>) => {
  for (const [key, value] of Object.entries(expected)) expect(box[key], key).toBeCloseTo(value, 2)
}

describe('moving', () => {
  const origin = { x0: 100, y0: 100, w0: 170, h0: 56.67 }
  it.each([
    ['inside the page', 20, -30, { x: 120, y: 70 }],
    ['far past the top-left corner', -5000, -5000, { x: 0, y: 0 }],
    ['far past the bottom-right corner', 5000, 5000, { x: 612 - 170, y: 792 - 56.67 }],
  ])('an image stamp dragged %s', (_, dx, dy, expected) => {
    close(moveImage(origin, dx, dy, letter), expected)
  })

  it('keeps an image larger than its page at the top-left corner', () => {
    expect(moveImage({ x0: 0, y0: 0, w0: 170, h0: 60 }, 40, 40, { width: 100, height: 50 })).toEqual({ x: 0, y: 0 })
  })

  it('stops a text box at the sides and the top but not at the bottom', () => {
    const box = { x0: 50, y0: 700, w0: 200, h0: 22.2 }
    expect(moveTextBox(box, 0, 500, letter)).toEqual({ x: 50, y: 1200 })
    expect(moveTextBox(box, 9000, -9000, letter)).toEqual({ x: 412, y: 0 })
    expect(moveTextBox(box, -9000, 0, letter)).toEqual({ x: 0, y: 700 })
  })
})

describe('corner resizing', () => {
  const signature = { x0: 100, y0: 100, w0: 170, h0: 170 / 3 }
  it.each<[string, Corner, number, number, Record<string, number>]>([
    ['se 30 right grows the width', 'se', 30, 0, { x: 100, y: 100, width: 200, height: 66.667 }],
    ['se 20 down grows by the height times the ratio', 'se', 0, 20, { x: 100, y: 100, width: 230, height: 76.667 }],
    ['se the larger growth wins', 'se', 30, 20, { width: 230 }],
    ['nw grows up and left, bottom-right fixed', 'nw', -30, 0, { x: 70, y: 156.667 - 66.667, width: 200, height: 66.667 }],
    ['ne grows up and right, bottom-left fixed', 'ne', 0, -10, { x: 100, y: 156.667 - 66.667, width: 200 }],
    ['sw grows down and left, top-right fixed', 'sw', -30, 0, { x: 70, y: 100, width: 200 }],
    ['se shrinking stops at 30 × 10', 'se', -500, -500, { x: 100, y: 100, width: 30, height: 10 }],
    ['nw shrinking stops at 30 × 10 with the bottom-right fixed', 'nw', 500, 500, { x: 240, y: 146.667, width: 30, height: 10 }],
    ['se stops at the right edge', 'se', 5000, 0, { width: 512, height: 170.667 }],
    ['nw stops at the left edge', 'nw', 0, -5000, { x: 0, y: 66.667, width: 270, height: 90 }],
  ])('%s', (_, corner, dx, dy, expected) => {
    close(resizeCorner(corner, signature, 3, dx, dy, letter), expected)
  })

  it('stops at the top edge with the bottom-right corner fixed', () => {
    close(resizeCorner('nw', { x0: 400, y0: 20, w0: 60, h0: 20 }, 3, 0, -5000, letter), { x: 340, y: 0, width: 120, height: 40 })
  })

  it('stops a tall picture of ratio 0.5 at 10 × 20', () => {
    close(resizeCorner('se', { x0: 10, y0: 10, w0: 60, h0: 120 }, 0.5, -200, -200, letter), { width: 10, height: 20 })
  })

  it('lets the page edge win over the smallest size', () => {
    // 4 units from the right edge there is no room for the 10-unit floor.
    close(resizeCorner('se', { x0: 608, y0: 0, w0: 3, h0: 1 }, 3, 50, 0, letter), { x: 608, width: 4, height: 4 / 3 })
  })
})

describe('text box width handles', () => {
  const box = { x0: 50, y0: 10, w0: 100, h0: 22.2 }
  it.each([
    ['left handle 80 right', 'start', 80, { x: 110, width: 40 }],
    ['left handle 100 left', 'start', -100, { x: 0, width: 150 }],
    ['left handle 20 right', 'start', 20, { x: 70, width: 80 }],
    ['right handle 30 right', 'end', 30, { x: 50, width: 130 }],
    ['right handle past the page edge', 'end', 5000, { x: 50, width: 562 }],
    ['right handle far left', 'end', -5000, { x: 50, width: 40 }],
  ] as const)('%s', (_, edge, dx, expected) => {
    expect(resizeWidth(edge, box, dx, letter)).toEqual(expected)
  })
})

describe('font size steps', () => {
  it.each([
    [12, 1, 13],
    [12, -1, 11],
    [72, 1, 72],
    [6, -1, 6],
    [12.4, 1, 13],
  ])('%d %+d gives %d', (size, delta, expected) => {
    expect(stepFontSize(size, delta)).toBe(expected)
  })
})

describe('arrow keys', () => {
  const box = { x: 5, y: 5, width: 100, height: 50 }
  it.each([
    ['ArrowRight', false, { x: 6, y: 5 }],
    ['ArrowDown', true, { x: 5, y: 15 }],
    ['ArrowLeft', true, { x: 0, y: 5 }],
    ['ArrowUp', true, { x: 5, y: 0 }],
  ])('%s (Shift %s)', (key, shift, expected) => {
    expect(nudge(box, key, shift, letter)).toEqual(expected)
  })

  it('stops at the bottom-right edge', () => {
    expect(nudge({ x: 510, y: 740, width: 100, height: 50 }, 'ArrowRight', true, letter)).toEqual({ x: 512, y: 740 })
    expect(nudge({ x: 510, y: 740, width: 100, height: 50 }, 'ArrowDown', true, letter)).toEqual({ x: 510, y: 742 })
  })

  it('never pushes a box taller than its page past the top', () => {
    expect(nudge({ x: 0, y: 0, width: 100, height: 900 }, 'ArrowDown', false, letter)).toEqual({ x: 0, y: 0 })
  })

  it('ignores other keys', () => {
    expect(nudge(box, 'a', false, letter)).toBeNull()
  })
})
