// The signatures panel's rules: which item a tile arms, when a click disarms, and the count line.
import { directionOf, type Bilingual, type Lang } from '../core/lang'
import { todayText } from './raster/textRules'
import type { SavedSignature } from './signatureLibrary'
import type { ArmedItem, Stamp } from './stamp'

export const textBoxLabel: Bilingual = { en: 'Text box', he: 'תיבת טקסט' }
export const todayLabel: Bilingual = { en: "Today's date", he: 'תאריך היום' }

export function armedFromSaved(record: SavedSignature): ArmedItem {
  return { kind: record.kind, image: record.image, ratio: record.ratio, label: record.name }
}

export function textBoxItem(lang: Lang): ArmedItem {
  return { kind: 'textbox', image: '', ratio: 0, label: textBoxLabel[lang], dir: directionOf(lang) }
}

export function todayItem(lang: Lang, now: Date = new Date()): ArmedItem {
  const text = todayText(lang, now)
  return { kind: 'textbox', image: '', ratio: 0, label: text, text, dir: directionOf(lang) }
}

/**
 * Whether clicking the tile of `item` should disarm rather than arm: the same picture from the
 * same source. Text items have no picture, so for them the kind and text must match too, or
 * "Today's date" could never replace an armed empty text box.
 */
export function isArmed(placing: ArmedItem | null, item: ArmedItem): boolean {
  if (!placing || placing.image !== item.image || placing.assetId !== item.assetId) return false
  if (item.kind !== 'textbox') return placing.kind !== 'textbox'
  return placing.kind === 'textbox' && (placing.text ?? '') === (item.text ?? '')
}

/** A saved signature's tile is highlighted while its picture is armed without an organisation asset. */
export function isSavedHighlighted(placing: ArmedItem | null, record: SavedSignature): boolean {
  return !!placing && placing.assetId === undefined && placing.kind !== 'textbox' && placing.image === record.image
}

/** The footer's count line. */
export function placedSummary(stamps: readonly Pick<Stamp, 'page'>[]): Bilingual {
  if (stamps.length === 0) return { en: 'Nothing placed yet', he: 'עוד לא הוספתם חתימה' }
  const count = stamps.length
  const pages = new Set(stamps.map((stamp) => stamp.page)).size
  return {
    en: `${count} placed on ${pages} page${pages === 1 ? '' : 's'}`,
    he: `${count} פריטים ב-${pages} עמודים`,
  }
}

/** The tile's caption: the name, then the kind's label when it says something the name doesn't. */
export function tileCaption(name: string, kindLabel: string): string {
  return name === kindLabel ? name : `${name} · ${kindLabel}`
}
