// Where a tooltip stands: below its control, above it when the window has no room below, never
// past the window's edges.

export type Box = { left: number; top: number; right: number; bottom: number }
export type Size = { width: number; height: number }
export type TooltipPlace = { left: number; top: number; side: 'below' | 'above' }

/** Space between the control and its tooltip. */
export const GAP = 6
/** The closest a tooltip comes to the window's edges. */
export const EDGE = 8
/** A control at least this wide (a row, a long name) has its tooltip at its start edge, not centred. */
export const WIDE = 160

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high))

export function placeTooltip(control: Box, tip: Size, view: Size, dir: 'ltr' | 'rtl'): TooltipPlace {
  const below = control.bottom + GAP
  const above = control.top - GAP - tip.height
  const fitsBelow = below + tip.height <= view.height - EDGE
  const fitsAbove = above >= EDGE
  // Neither fits: the side with more room, kept inside the window.
  const side = fitsBelow || (!fitsAbove && view.height - control.bottom >= control.top) ? 'below' : 'above'
  const top = clamp(side === 'below' ? below : above, EDGE, view.height - EDGE - tip.height)

  const width = control.right - control.left
  let left: number
  if (width >= WIDE) left = dir === 'rtl' ? control.right - tip.width : control.left
  else left = control.left + width / 2 - tip.width / 2
  return { left: clamp(left, EDGE, view.width - EDGE - tip.width), top, side }
}
