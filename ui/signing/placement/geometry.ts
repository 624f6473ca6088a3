// Pure geometry of moving, resizing and nudging stamps, all in page units.
import { clamp } from '../../core/utils'
import { textBoxMinWidth, type Box } from '../stamp'

export type Corner = 'nw' | 'ne' | 'sw' | 'se'
export type Edge = 'start' | 'end'
/** Which part of a stamp a drag took hold of: the body (move), a corner or a width edge. */
export type Handle = 'move' | Corner | Edge

export type PageSize = { width: number; height: number }

/** The box as it was when the drag started. */
export type DragOrigin = { x0: number; y0: number; w0: number; h0: number }

export const minImageSide = 10
export const minFontSize = 6
export const maxFontSize = 72

/** An image stamp follows the pointer but stays on the page. */
export function moveImage(o: DragOrigin, dx: number, dy: number, page: PageSize): { x: number; y: number } {
  return {
    x: clamp(o.x0 + dx, 0, Math.max(0, page.width - o.w0)),
    y: clamp(o.y0 + dy, 0, Math.max(0, page.height - o.h0)),
  }
}

/** A text box is held at the left, right and top edges; it may grow past the bottom as lines are added. */
export function moveTextBox(o: DragOrigin, dx: number, dy: number, page: PageSize): { x: number; y: number } {
  return {
    x: clamp(o.x0 + dx, 0, page.width - o.w0),
    y: Math.max(0, o.y0 + dy),
  }
}

/**
 * Resizing by a corner keeps the ratio and the opposite corner; the shorter side stays at least 10 units
 * unless the page edge leaves less room, in which case the edge wins.
 */
export function resizeCorner(corner: Corner, o: DragOrigin, ratio: number, dx: number, dy: number, page: PageSize): Box {
  const east = corner.endsWith('e')
  const south = corner.startsWith('s')
  // The larger of the horizontal growth and the vertical growth expressed as width.
  const growth = Math.max(east ? dx : -dx, (south ? dy : -dy) * ratio)
  const limit = Math.min(east ? page.width - o.x0 : o.x0 + o.w0, (south ? page.height - o.y0 : o.y0 + o.h0) * ratio)
  const width = clamp(o.w0 + growth, Math.max(minImageSide, minImageSide * ratio), limit)
  const height = width / ratio
  return {
    x: east ? o.x0 : o.x0 + o.w0 - width,
    y: south ? o.y0 : o.y0 + o.h0 - height,
    width,
    height,
  }
}

/** The width handles of a text box: the opposite edge stays put. */
export function resizeWidth(edge: Edge, o: DragOrigin, dx: number, page: PageSize): { x: number; width: number } {
  if (edge === 'end') return { x: o.x0, width: clamp(o.w0 + dx, textBoxMinWidth, page.width - o.x0) }
  const width = clamp(o.w0 - dx, textBoxMinWidth, o.x0 + o.w0)
  return { x: o.x0 + o.w0 - width, width }
}

/** One step of the font size buttons: whole numbers from 6 to 72. */
export function stepFontSize(fontSize: number, delta: number): number {
  return clamp(Math.round(fontSize + delta), minFontSize, maxFontSize)
}

export const arrowSteps: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
}

/**
 * An arrow key moves a stamp by 1 unit, or 10 with Shift, within the page. The top and left edges win
 * over the bottom and right ones, so a stamp larger than its page (a long text box) is never pushed past
 * the top or the left.
 */
export function nudge(box: Box, key: string, shift: boolean, page: PageSize): { x: number; y: number } | null {
  const step = arrowSteps[key]
  if (!step) return null
  const amount = shift ? 10 : 1
  return {
    x: Math.max(0, Math.min(box.x + step[0] * amount, page.width - box.width)),
    y: Math.max(0, Math.min(box.y + step[1] * amount, page.height - box.height)),
  }
}

/** What a drag of `handle` changes on a stamp of `kind`, after the pointer moved by dx, dy page units. */
export function dragChanges(
  handle: Handle,
  kind: 'image' | 'textbox',
  o: DragOrigin,
  ratio: number,
  dx: number,
  dy: number,
  page: PageSize,
): Partial<Box> {
  switch (handle) {
    case 'move':
      return kind === 'textbox' ? moveTextBox(o, dx, dy, page) : moveImage(o, dx, dy, page)
    case 'start':
    case 'end':
      return resizeWidth(handle, o, dx, page)
    default:
      return resizeCorner(handle, o, ratio, dx, dy, page)
  }
}
