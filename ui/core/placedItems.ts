// The items a user places on pages (signatures, initials, stamps, text boxes) as the document and view
// stores hold them; what they look like and how they are drawn is the signing part's.
import type { Direction } from './lang'

export type StampKind = 'signature' | 'initials' | 'stamp' | 'textbox'
export type ImageStampKind = Exclude<StampKind, 'textbox'>

/** One placed item; coordinates and sizes in page units (top-left origin, y downwards). */
export type Stamp = {
  id: string
  page: number
  kind: StampKind
  /** Image kinds: a PNG (or JPEG) data URL with a transparent background; '' for text boxes. */
  image: string
  /** Width ÷ height of the picture; 0 for text boxes. */
  ratio: number
  /** Organisation signatures only: the asset id exactly as the server gave it. */
  assetId?: string
  x: number
  y: number
  width: number
  height: number
  text?: string
  fontSize?: number
  dir?: Direction
  autoDir?: boolean
  color?: string
}

/** A stamp before the document store gives it an id. */
export type NewStamp = Omit<Stamp, 'id'>

/** What the user has chosen to place next. */
export type ArmedItem = {
  kind: StampKind
  image: string
  ratio: number
  label: string
  assetId?: string
  text?: string
  dir?: Direction
}
