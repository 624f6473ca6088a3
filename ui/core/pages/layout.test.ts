import { describe, expect, it } from 'vitest'
import {
  anchoredScroll,
  captureAnchor,
  currentPage,
  effectiveScale,
  fitScales,
  lastPageAtOrAbove,
  layoutThumbnails,
  nearThumbnails,
  layoutPages,
  nearPages,
  renderOrder,
  pageLeft,
  rasterRatio,
  rasterSize,
  scrollTopForPage,
  steadyScrollTop,
  wheelZoomFactor,
  zoomInStep,
  zoomOutStep,
  type PageLayout,
} from './layout'

const letter = { width: 612, height: 792 }
const a4 = { width: 595.28, height: 841.89 }

describe('zoom steps', () => {
  it.each([
    ['in', 1, 1.1],
    ['in', 0.995, 1.1],
    ['in', 1.542, 1.75],
    ['in', 4.99, 5],
    ['in', 5, 5],
    ['in', 0.1, 0.25],
    ['out', 1, 0.9],
    ['out', 1.005, 0.9],
    ['out', 0.26, 0.25],
    ['out', 0.25, 0.25],
    ['out', 1.542, 1.5],
    ['out', 9, 5],
  ] as const)('zoom %s from %d gives %d', (direction, from, to) => {
    expect(direction === 'in' ? zoomInStep(from) : zoomOutStep(from)).toBe(to)
  })
})

describe('fits and the effective scale', () => {
  it('fits a letter page in a 1000 × 800 viewport', () => {
    const { fitWidth, fitPage } = fitScales([letter], 1000, 800)
    expect(fitWidth).toBeCloseTo(944 / 612, 6)
    expect(Math.round(fitWidth * 100)).toBe(154)
    expect(fitPage).toBeCloseTo(744 / 792, 6)
    expect(Math.round(fitPage * 100)).toBe(94)
  })

  it.each([
    // mode, custom, sizes, width, height, expected
    ['fit-width', 1, [letter], 1000, 800, 944 / 612],
    ['fit-page', 1, [letter], 1000, 800, 744 / 792],
    ['fit-width', 1, [{ width: 100, height: 1000 }], 3000, 800, 2.5], // narrow page in a wide window
    ['fit-page', 1, [{ width: 100, height: 100 }], 3000, 3000, 5], // limited to the largest zoom
    ['fit-width', 1, [letter], 100, 800, 0.25], // limited to the smallest zoom
    ['custom', 1.3, [letter], 1000, 800, 1.3],
    ['fit-width', 1, [letter], 0, 0, 1], // no viewport yet
    ['fit-page', 1, [letter, { width: 300, height: 2000 }], 1000, 800, 744 / 2000 < 0.25 ? 0.25 : 744 / 2000],
    ['fit-width', 1, [], 1000, 800, 2.5], // no pages: sizes count as 1
  ] as const)('%s (custom %d) gives the expected scale', (mode, custom, sizes, w, h, expected) => {
    expect(effectiveScale(mode, custom, sizes, w, h)).toBeCloseTo(expected, 6)
  })
})

describe('page layout', () => {
  it('stacks pages with padding and gaps and centres them', () => {
    const sizes = [letter, { width: 300, height: 400 }, letter]
    const layout = layoutPages(sizes, 0.5, 800)
    expect(Array.from(layout.tops)).toEqual([28, 28 + 396 + 18, 28 + 396 + 18 + 200 + 18])
    expect(layout.contentHeight).toBe(28 + 396 + 18 + 200 + 18 + 396 + 28)
    expect(layout.contentWidth).toBe(800)
    expect(pageLeft(layout, sizes[1])).toBe((800 - 150) / 2)
  })

  it('widens the content for a page wider than the viewport', () => {
    const layout = layoutPages([letter], 2, 800)
    expect(layout.contentWidth).toBe(612 * 2 + 56)
    expect(pageLeft(layout, letter)).toBe(28)
  })

  it('has no height without pages', () => {
    expect(layoutPages([], 1, 500).contentHeight).toBe(0)
  })
})

describe('finding pages', () => {
  const tops = [28, 100, 200, 300]
  it.each([
    [0, 0],
    [28, 0],
    [99.9, 0],
    [100, 1],
    [250, 2],
    [300, 3],
    [1e9, 3],
  ])('the last top at or above %d is page index %d', (y, index) => {
    expect(lastPageAtOrAbove(tops, y)).toBe(index)
  })

  it('takes the page one third down the viewport as current', () => {
    const layout = layoutPages(Array(10).fill(letter), 1, 800)
    // One third of 600 is 200: still page 1 at scroll 0; page 2 once its top passes that line.
    expect(currentPage(layout, 0, 600)).toBe(1)
    expect(currentPage(layout, layout.tops[1] - 200, 600)).toBe(2)
    expect(currentPage(layout, layout.tops[1] - 201, 600)).toBe(1)
    expect(currentPage(layout, layout.contentHeight, 600)).toBe(10)
  })

  it('counts pages within 800 above and below and 200 beside the viewport as near', () => {
    const sizes = Array(50).fill(letter)
    const layout = layoutPages(sizes, 1, 1000) // pages 810 apart
    const view = { scrollLeft: 0, scrollTop: layout.tops[20], width: 1000, height: 600 }
    // Band: tops[20] − 800 .. tops[20] + 1400; page 19 ends 18 above tops[20], page 22 starts at tops[20] + 1620.
    expect(nearPages(sizes, layout, view)).toEqual([19, 20, 21])
    // A page just touching the band's edge is not near; one unit more and it is.
    const edge = { ...view, scrollTop: layout.tops[22] - 1400 }
    expect(nearPages(sizes, layout, edge)).not.toContain(22)
    expect(nearPages(sizes, layout, { ...edge, scrollTop: edge.scrollTop + 1 })).toContain(22)
  })

  it('orders near pages for rendering from the current-page line outwards', () => {
    const sizes = Array(50).fill(letter)
    const layout = layoutPages(sizes, 1, 1000)
    // The line one third down (200) lies inside page 20, near its bottom: 21 is closer than 19.
    const view = { scrollLeft: 0, scrollTop: layout.tops[20] + 500, width: 1000, height: 600 }
    expect([...renderOrder(sizes, layout, view)]).toEqual([[20, 0], [21, 1], [19, 2], [22, 3]])
  })

  it('leaves out pages more than 200 beside the viewport', () => {
    const sizes = [letter]
    const layout = layoutPages(sizes, 5, 500) // content 3116 wide, page from 28 to 3088
    expect(nearPages(sizes, layout, { scrollLeft: 3088 + 200, scrollTop: 0, width: 500, height: 500 })).toEqual([])
    expect(nearPages(sizes, layout, { scrollLeft: 3088 + 199, scrollTop: 0, width: 500, height: 500 })).toEqual([0])
  })
})

describe('keeping the view steady', () => {
  const sizes = [letter, a4, letter, { width: 400, height: 300 }]
  it.each([
    ['inside a page', 1000],
    ['in a gap', 28 + 792 - 300 + 5],
    ['above the first page', -280],
    ['past the last page', 3000],
  ])('keeps the middle on the same spot of the same page (%s)', (_, scrollTop) => {
    const view = { scrollLeft: 100, scrollTop, width: 600, height: 600 }
    const before = layoutPages(sizes, 1, 600)
    const after = layoutPages(sizes, 2.3, 600)
    const anchor = captureAnchor(sizes, before, view)!
    const next = anchoredScroll(anchor, sizes, after, view)
    const spot = (layout: typeof before, top: number) =>
      (top + view.height / 2 - layout.tops[anchor.index]) / (sizes[anchor.index].height * layout.scale)
    expect(spot(after, next.scrollTop)).toBeCloseTo(spot(before, scrollTop), 9)
    expect((next.scrollLeft + 300) / after.contentWidth).toBeCloseTo((100 + 300) / before.contentWidth, 9)
  })

  it('takes the upper page when the middle lies in the gap under it', () => {
    const layout = layoutPages(sizes, 1, 600)
    const gapMiddle = layout.tops[1] - 9
    expect(captureAnchor(sizes, layout, { scrollLeft: 0, scrollTop: gapMiddle - 300, width: 600, height: 600 })!.index).toBe(0)
    expect(captureAnchor(sizes, layout, { scrollLeft: 0, scrollTop: layout.tops[1] - 300, width: 600, height: 600 })!.index).toBe(1)
  })

  // Measurements replace estimates: page 3 (estimated letter) turns out landscape, which also shrinks a fit scale.
  const estimated = [letter, a4, letter, letter]
  const measured = [a4, a4, { width: 792, height: 612 }, letter]
  it.each([
    ['a requested page, same scale', 1, 1, (l: PageLayout) => l.tops[2] - 10, (l: PageLayout) => l.tops[2] - 10],
    ['a requested page, smaller scale', 1.3, 1.3 * (612 / 792), (l: PageLayout) => l.tops[2] - 10, (l: PageLayout) => l.tops[2] - 10],
    ['a spot inside a page, smaller scale', 1.3, 1, (l: PageLayout) => l.tops[1] + 100 * l.scale, (l: PageLayout) => l.tops[1] + 100 * l.scale],
    ['the padding above the first page', 1.3, 1, () => 10, () => 10],
  ])('keeps the top edge on the same spot when sizes change: %s', (_, scaleBefore, scaleAfter, from, to) => {
    const before = layoutPages(estimated, scaleBefore, 900)
    const after = layoutPages(measured, scaleAfter, 900)
    expect(steadyScrollTop(before, after, from(before))).toBeCloseTo(to(after), 9)
  })

  it('scrolls a requested page to 10 below the top edge, and ignores missing pages', () => {
    const layout = layoutPages(sizes, 1, 600)
    expect(scrollTopForPage(layout, 3)).toBe(layout.tops[2] - 10)
    expect(scrollTopForPage(layout, 0)).toBeNull()
    expect(scrollTopForPage(layout, 5)).toBeNull()
  })
})

describe('thumbnail column', () => {
  it('stacks thumbnails 16 apart at 112 wide in page proportions, and finds those within 400 of the view', () => {
    const sizes = [letter, { width: 792, height: 612 }, letter, letter, letter, letter]
    const { tops, height } = layoutThumbnails(sizes)
    const h0 = 112 * 792 / 612 // 144.94, plus 20 for the number
    expect(tops[0]).toBe(16)
    expect(tops[1]).toBeCloseTo(16 + h0 + 20 + 16, 9)
    expect(tops[2]).toBeCloseTo(tops[1] + 112 * 612 / 792 + 20 + 16, 9)
    expect(height).toBeCloseTo(tops[5] + h0 + 20 + 16, 9)
    // A 100-high view at the top reaches down to 500: thumbnails 0 … 2 (3 starts at about 520).
    expect(nearThumbnails(sizes, tops, 0, 100)).toEqual([0, 2])
    expect(nearThumbnails(sizes, tops, 0, tops[3] - 400 + 1)).toEqual([0, 3])
    // Scrolled far down: the first ones are out once their bottom is 400 above the view.
    expect(nearThumbnails(sizes, tops, tops[1] + 400, 10)[0]).toBe(1)
    expect(nearThumbnails(sizes, tops, tops[2] - 16 + 400, 10)[0]).toBe(2)
    expect(nearThumbnails([], new Float64Array(), 0, 100)).toEqual([0, -1])
  })
})

describe('raster budget', () => {
  it('lowers the pixel ratio of a huge raster to stay near 16 million pixels', () => {
    const ratio = rasterRatio(a4.width * 5, a4.height * 5, 2)
    expect(ratio).toBeCloseTo(1.13, 2)
    const raster = rasterSize(a4, 5, 2)
    expect(raster.width * raster.height).toBeLessThanOrEqual(16_000_000)
    expect(raster.width * raster.height).toBeGreaterThan(15_990_000)
    expect(raster.renderScale).toBeCloseTo(5 * ratio, 9)
  })

  it.each([
    [letter, 1, 2, 1224, 1584],
    [letter, 1, 0, 612, 792], // unknown ratio counts as 1
    [{ width: 0.1, height: 0.1 }, 0.25, 1, 1, 1], // never below one pixel
  ])('keeps the display ratio when the raster is small enough', (size, scale, dpr, width, height) => {
    const raster = rasterSize(size, scale, dpr)
    expect([raster.width, raster.height]).toEqual([width, height])
  })
})

describe('wheel zoom', () => {
  it.each([
    [3, 1, Math.exp(-0.15)],
    [100, 0, Math.exp(-0.25)],
    [-3, 1, Math.exp(0.15)],
    [-100, 0, Math.exp(0.25)],
    [1, 2, Math.exp(-0.0025)],
  ])('a delta of %d in mode %d multiplies the scale by %f', (delta, mode, factor) => {
    expect(wheelZoomFactor(delta, mode)).toBeCloseTo(factor, 9)
  })
})
