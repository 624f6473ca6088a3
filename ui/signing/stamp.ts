// The rules of placed items: their defaults, the box a new one gets, and the record made from the armed
// item. The types themselves are the core's (its stores hold them) and are re-exported here.
import { clamp } from '../core/utils'
import type { Direction } from '../core/lang'
import type { ArmedItem, ImageStampKind, NewStamp, StampKind } from '../core/placedItems'

export type { ArmedItem, ImageStampKind, NewStamp, Stamp, StampKind } from '../core/placedItems'

export type Box = { x: number; y: number; width: number; height: number }
export type Point = { x: number; y: number }

export const largestBox: Record<ImageStampKind, { width: number; height: number }> = {
  initials: { width: 80, height: 40 },
  stamp: { width: 120, height: 120 },
  signature: { width: 170, height: 60 },
}

// Text box constants, shared by the placement layer, the text box editor and the text box raster.
export const textBoxFontSize = 12
export const textBoxLineHeight = 1.35
export const textBoxMargin = 3
export const textBoxMinWidth = 40
export const textBoxDefaultWidth = 200
export const textBoxColor = '#181c27'
export const textBoxDir: Direction = 'rtl'
/** One line of default-size text plus the margins above and below. */
export const textBoxDefaultHeight = textBoxFontSize * textBoxLineHeight + 2 * textBoxMargin

export function isImageKind(kind: StampKind): kind is ImageStampKind {
  return kind !== 'textbox'
}

/** The largest box of the picture's ratio that fits the kind's largest box, full width tried first. */
export function defaultImageSize(kind: ImageStampKind, ratio: number): { width: number; height: number } {
  const limit = largestBox[kind]
  let width = limit.width
  let height = width / ratio
  if (height > limit.height) {
    height = limit.height
    width = height * ratio
  }
  return { width, height }
}

/** Where a stamp lands when the armed item is placed with a click at p on a W × H page. */
export function placementBox(item: Pick<ArmedItem, 'kind' | 'ratio' | 'dir'>, p: Point, pageWidth: number, pageHeight: number): Box {
  if (isImageKind(item.kind)) {
    const { width, height } = defaultImageSize(item.kind, item.ratio)
    return {
      x: clamp(p.x - width / 2, 0, Math.max(0, pageWidth - width)),
      y: clamp(p.y - height / 2, 0, Math.max(0, pageHeight - height)),
      width,
      height,
    }
  }
  const width = Math.min(textBoxDefaultWidth, pageWidth)
  const height = textBoxDefaultHeight
  // The click marks the edge where the text starts.
  const start = item.dir === 'ltr' ? p.x : p.x - width
  return {
    x: clamp(start, 0, pageWidth - width),
    y: clamp(p.y - height / 2, 0, Math.max(0, pageHeight - height)),
    width,
    height,
  }
}

/** The record the placement layer hands to the document store's addStamp. */
export function stampFromArmed(item: ArmedItem, page: number, box: Box): NewStamp {
  const { x, y, width, height } = box
  if (isImageKind(item.kind)) {
    const stamp: NewStamp = { page, kind: item.kind, image: item.image, ratio: item.ratio, x, y, width, height }
    if (item.assetId !== undefined) stamp.assetId = item.assetId
    return stamp
  }
  return {
    page,
    kind: 'textbox',
    image: '',
    ratio: 0,
    x,
    y,
    width,
    height,
    text: item.text ?? '',
    fontSize: textBoxFontSize,
    dir: item.dir ?? textBoxDir,
    autoDir: !item.text,
    color: textBoxColor,
  }
}

/** Which image kind an organisation signature of the given server type becomes. */
export function kindOfOrganisationType(type: string): ImageStampKind {
  if (type === 'initials') return 'initials'
  if (type.includes('stamp') || type === 'seal') return 'stamp'
  return 'signature'
}
