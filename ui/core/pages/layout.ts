// Geometry of the page view: zoom steps, fits, where each page sits, what is near, and the pixel budget.
// Everything here is pure so that the rules can be checked directly.
import { clamp } from '../utils'

export type PageSize = { width: number; height: number }
export type ZoomMode = 'fit-width' | 'fit-page' | 'custom'

export const ZOOM_STEPS = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5] as const
export const MIN_SCALE = 0.25
export const MAX_SCALE = 5

/** Padding above the first and below the last page, and the gap between pages (screen units). */
export const PAGE_PADDING = 28
export const PAGE_GAP = 18
/** Subtracted from the viewport when fitting: two paddings. */
export const FIT_MARGIN = 2 * PAGE_PADDING
export const FIT_WIDTH_LIMIT = 2.5
/** How far outside the viewport a page still counts as near (held as a raster). */
export const NEAR_MARGIN_Y = 800
export const NEAR_MARGIN_X = 200
/** Pages within this distance of the viewport are mounted (elements, text layers); the rest are empty space. */
export const MOUNT_MARGIN_Y = 1600
export const THUMB_NEAR_MARGIN = 400
/** A navigated page's top lands this far below the viewport's top edge. */
export const GO_OFFSET = 10
export const RERENDER_DELAY_MS = 160
/** A page without its raster shows the spinner only after this long: most pages are drawn sooner. */
export const SPINNER_DELAY_MS = 400
export const MAX_RASTER_PIXELS = 16_000_000
export const THUMB_WIDTH = 112
export const THUMB_GAP = 16
export const THUMB_COLUMN_WIDTH = 148

export function limitScale(scale: number): number {
  return clamp(scale, MIN_SCALE, MAX_SCALE)
}

/** The first step above the scale; a step within 1 % of it does not count. */
export function zoomInStep(scale: number): number {
  return ZOOM_STEPS.find((step) => step > scale * 1.01) ?? MAX_SCALE
}

/** The last step below the scale; a step within 1 % of it does not count. */
export function zoomOutStep(scale: number): number {
  return [...ZOOM_STEPS].reverse().find((step) => step < scale * 0.99) ?? MIN_SCALE
}

export function fitScales(sizes: readonly PageSize[], viewWidth: number, viewHeight: number): { fitWidth: number; fitPage: number } {
  let maxW = 1
  let maxH = 1
  for (const size of sizes) {
    if (size.width > maxW) maxW = size.width
    if (size.height > maxH) maxH = size.height
  }
  const fitWidth = viewWidth > 0 ? (viewWidth - FIT_MARGIN) / maxW : 1
  const fitPage = viewHeight > 0 ? Math.min(fitWidth, (viewHeight - FIT_MARGIN) / maxH) : fitWidth
  return { fitWidth, fitPage }
}

export function effectiveScale(mode: ZoomMode, custom: number, sizes: readonly PageSize[], viewWidth: number, viewHeight: number): number {
  const { fitWidth, fitPage } = fitScales(sizes, viewWidth, viewHeight)
  const scale = mode === 'custom' ? custom : mode === 'fit-page' ? fitPage : Math.min(fitWidth, FIT_WIDTH_LIMIT)
  return limitScale(scale)
}

export type PageLayout = {
  /** The sizes the layout was made from (estimates included). */
  sizes: readonly PageSize[]
  scale: number
  /** Top of each page element in the scrolled content. */
  tops: Float64Array
  contentWidth: number
  contentHeight: number
}

export function layoutPages(sizes: readonly PageSize[], scale: number, viewWidth: number): PageLayout {
  const tops = new Float64Array(sizes.length)
  let top = PAGE_PADDING
  let widest = 0
  for (let i = 0; i < sizes.length; i++) {
    tops[i] = top
    top += sizes[i].height * scale + PAGE_GAP
    if (sizes[i].width > widest) widest = sizes[i].width
  }
  const contentHeight = sizes.length ? top - PAGE_GAP + PAGE_PADDING : 0
  const contentWidth = Math.max(viewWidth, widest * scale + FIT_MARGIN)
  return { sizes, scale, tops, contentWidth, contentHeight }
}

/** Left edge of a page element: every page is centred in the content. */
export function pageLeft(layout: PageLayout, size: PageSize): number {
  return (layout.contentWidth - size.width * layout.scale) / 2
}

/** The last page whose top is at or above y (0 when even the first lies below). */
export function lastPageAtOrAbove(tops: ArrayLike<number>, y: number): number {
  let low = 0
  let high = tops.length - 1
  let found = 0
  while (low <= high) {
    const mid = (low + high) >> 1
    if (tops[mid] <= y) {
      found = mid
      low = mid + 1
    } else {
      high = mid - 1
    }
  }
  return found
}

/** The 1-based current page: the page at one third down the viewport. */
export function currentPage(layout: PageLayout, scrollTop: number, viewHeight: number): number {
  if (layout.tops.length === 0) return 1
  return lastPageAtOrAbove(layout.tops, scrollTop + viewHeight / 3) + 1
}

export type Viewport = { scrollLeft: number; scrollTop: number; width: number; height: number }

/** Indexes of the pages whose elements meet the viewport enlarged by the given margins. */
export function pagesWithin(sizes: readonly PageSize[], layout: PageLayout, view: Viewport, marginX: number, marginY: number): number[] {
  const found: number[] = []
  if (!sizes.length || view.height <= 0) return found
  const low = view.scrollTop - marginY
  const high = view.scrollTop + view.height + marginY
  const left = view.scrollLeft - marginX
  const right = view.scrollLeft + view.width + marginX
  // Pages are stacked top to bottom, so start from the last page whose top is above the band.
  for (let i = lastPageAtOrAbove(layout.tops, low); i < sizes.length; i++) {
    const top = layout.tops[i]
    if (top >= high) break
    const bottom = top + sizes[i].height * layout.scale
    if (bottom <= low) continue
    const x = pageLeft(layout, sizes[i])
    if (x < right && x + sizes[i].width * layout.scale > left) found.push(i)
  }
  return found
}

/** First and last index of the pages to mount: those within the mount margin above and below the viewport. */
export function mountedRange(layout: PageLayout, view: Viewport): [number, number] {
  const count = layout.tops.length
  if (!count || view.height <= 0) return [0, -1]
  const low = view.scrollTop - MOUNT_MARGIN_Y
  const high = view.scrollTop + view.height + MOUNT_MARGIN_Y
  let first = lastPageAtOrAbove(layout.tops, low)
  if (layout.tops[first] + layout.sizes[first].height * layout.scale <= low && first < count - 1) first++
  const last = lastPageAtOrAbove(layout.tops, high)
  return [first, Math.max(first, last)]
}

/**
 * Where to scroll so that the page at the viewport's top edge stays where it was after the sizes changed
 * (estimates replaced by measurements), also when the fit scale changed with them (a wider page became
 * known): the same spot of that page, or the same distance into the gap under it, stays at the top edge.
 * A page asked for (its top just below the top edge) therefore stays exactly where it was put.
 */
export function steadyScrollTop(before: PageLayout, after: PageLayout, scrollTop: number): number {
  if (!before.tops.length || !after.tops.length) return scrollTop
  const index = Math.min(lastPageAtOrAbove(before.tops, scrollTop), after.tops.length - 1)
  const offset = scrollTop - before.tops[index]
  // Above the first page: the padding does not scale.
  if (offset < 0) return after.tops[index] + offset
  const heightBefore = before.sizes[index].height * before.scale
  if (offset <= heightBefore) return after.tops[index] + (offset / before.scale) * after.scale
  // In the gap under the page (or past the last one): the same distance below its bottom.
  return after.tops[index] + after.sizes[index].height * after.scale + (offset - heightBefore)
}

/** Indexes of the pages near the viewport: within 800 units above and below and 200 beside it. */
export function nearPages(sizes: readonly PageSize[], layout: PageLayout, view: Viewport): number[] {
  return pagesWithin(sizes, layout, view, NEAR_MARGIN_X, NEAR_MARGIN_Y)
}

/**
 * The near pages in the order they should be rendered: by distance from the line one third down the
 * viewport (the current-page line), so the page being read comes first. Maps page index to rank.
 */
export function renderOrder(sizes: readonly PageSize[], layout: PageLayout, view: Viewport): Map<number, number> {
  const line = view.scrollTop + view.height / 3
  const distance = (i: number) => {
    const top = layout.tops[i]
    const bottom = top + sizes[i].height * layout.scale
    return line < top ? top - line : line > bottom ? line - bottom : 0
  }
  const order = nearPages(sizes, layout, view).sort((a, b) => distance(a) - distance(b) || a - b)
  return new Map(order.map((index, rank) => [index, rank]))
}

/** A spot of the viewport's middle, relative to a page, that survives a change of scale. */
export type Anchor = { index: number; fraction: number; horizontal: number }

export function captureAnchor(sizes: readonly PageSize[], layout: PageLayout, view: Viewport): Anchor | null {
  if (!sizes.length) return null
  const y = view.scrollTop + view.height / 2
  // The band of page i runs from one gap above its top up to the next page's top; where two bands
  // overlap (the gap under a page) the upper page wins, so this is the last page whose top is at or above y.
  const index = lastPageAtOrAbove(layout.tops, y)
  const fraction = (y - layout.tops[index]) / (sizes[index].height * layout.scale)
  const horizontal = layout.contentWidth > 0 ? (view.scrollLeft + view.width / 2) / layout.contentWidth : 0
  return { index, fraction, horizontal }
}

export function anchoredScroll(anchor: Anchor, sizes: readonly PageSize[], layout: PageLayout, view: Pick<Viewport, 'width' | 'height'>): { scrollLeft: number; scrollTop: number } {
  const height = sizes[anchor.index]?.height ?? 0
  const top = layout.tops[anchor.index] ?? 0
  return {
    scrollTop: top + anchor.fraction * height * layout.scale - view.height / 2,
    scrollLeft: anchor.horizontal * layout.contentWidth - view.width / 2,
  }
}

/** The scroll position that puts a page's top just below the viewport's top edge; null for no such page. */
export function scrollTopForPage(layout: PageLayout, page: number): number | null {
  if (!Number.isInteger(page) || page < 1 || page > layout.tops.length) return null
  return layout.tops[page - 1] - GO_OFFSET
}

/** Pixel ratio for a page raster, lowered when the raster would exceed the pixel budget. */
export function rasterRatio(cssWidth: number, cssHeight: number, deviceRatio: number): number {
  const ratio = deviceRatio > 0 && Number.isFinite(deviceRatio) ? deviceRatio : 1
  const area = cssWidth * cssHeight
  if (area * ratio * ratio > MAX_RASTER_PIXELS) return Math.sqrt(MAX_RASTER_PIXELS / area)
  return ratio
}

export function rasterSize(size: PageSize, scale: number, deviceRatio: number): { width: number; height: number; renderScale: number } {
  const ratio = rasterRatio(size.width * scale, size.height * scale, deviceRatio)
  return {
    width: Math.max(1, Math.floor(size.width * scale * ratio)),
    height: Math.max(1, Math.floor(size.height * scale * ratio)),
    renderScale: scale * ratio,
  }
}

/** Factor a Ctrl/⌘ wheel turn applies to the scale; lines count more than pixels or pages. */
export function wheelZoomFactor(deltaY: number, deltaMode: number): number {
  const k = deltaMode === 1 ? 0.05 : 0.0025
  return Math.exp(-deltaY * k)
}

export function thumbHeight(size: PageSize): number {
  return THUMB_WIDTH * (size.height / (size.width || 1))
}

/** Height of the page number under a thumbnail, with its space above. */
export const THUMB_LABEL = 20

/** Tops of the thumbnails in their column: 16 apart, each its picture and its number high. */
export function layoutThumbnails(sizes: readonly PageSize[]): { tops: Float64Array; height: number } {
  const tops = new Float64Array(sizes.length)
  let top = THUMB_GAP
  for (let i = 0; i < sizes.length; i++) {
    tops[i] = top
    top += thumbHeight(sizes[i]) + THUMB_LABEL + THUMB_GAP
  }
  return { tops, height: top }
}

/** First and last index of the thumbnails within 400 units of the column's visible area (vertically). */
export function nearThumbnails(sizes: readonly PageSize[], tops: ArrayLike<number>, scrollTop: number, height: number): [number, number] {
  if (!sizes.length) return [0, -1]
  const low = scrollTop - THUMB_NEAR_MARGIN
  const high = scrollTop + height + THUMB_NEAR_MARGIN
  let first = lastPageAtOrAbove(tops, low)
  if (tops[first] + thumbHeight(sizes[first]) + THUMB_LABEL <= low) first++
  const last = lastPageAtOrAbove(tops, high)
  return tops[last] < high ? [first, last] : [first, last - 1]
}

/** Percentage shown for a scale. */
export function percentOf(scale: number): string {
  return `${Math.round(scale * 100)}%`
}
