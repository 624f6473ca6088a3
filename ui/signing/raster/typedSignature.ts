// A name typed in one of the signature fonts, as a signature picture.
import { hasHebrew } from './textRules'
import { createSurface, fontReady, signatureImageOf, trimToInk, type SignatureImage } from './trimToInk'

export type SignatureFontId = 'hand' | 'marker' | 'plain'
export type SignatureFont = { id: SignatureFontId; stack: string; weight: number }

/**
 * Fonts for typed signatures; the first is the default. Caveat has no Hebrew letters: a Hebrew
 * handwriting face follows it, so that Hebrew names in this style do not look like the marker's.
 */
export const signatureFonts: readonly SignatureFont[] = [
  { id: 'hand', stack: "'Caveat', 'Playpen Sans Hebrew', 'Amatic SC', cursive", weight: 500 },
  { id: 'marker', stack: "'Amatic SC', 'Caveat', cursive", weight: 700 },
  { id: 'plain', stack: "'Heebo Variable', 'Heebo', sans-serif", weight: 500 },
]

const typedFontSize = 120
const typedMargin = 8

/** A name written in a signature font, cropped to its ink; null when nothing would be drawn. */
export async function typedSignature(text: string, fontStack: string, weight: number, color: string): Promise<SignatureImage | null> {
  const font = `${weight} ${typedFontSize}px ${fontStack}`
  await fontReady(font, text)
  const probe = createSurface(1, 1).context
  probe.font = font
  const metrics = probe.measureText(text)
  const ascent = Math.ceil(metrics.actualBoundingBoxAscent) || Math.ceil(0.8 * typedFontSize)
  const descent = Math.ceil(metrics.actualBoundingBoxDescent) || Math.ceil(0.25 * typedFontSize)
  const margin = Math.ceil(0.12 * typedFontSize)
  const { canvas, context } = createSurface(Math.ceil(metrics.width) + 2 * margin, ascent + descent + 2 * margin)
  context.font = font
  context.fillStyle = color
  context.textBaseline = 'alphabetic'
  if (hasHebrew(text)) {
    context.direction = 'rtl'
    context.textAlign = 'right'
    context.fillText(text, canvas.width - margin, margin + ascent)
  } else {
    context.direction = 'ltr'
    context.textAlign = 'left'
    context.fillText(text, margin, margin + ascent)
  }
  const trimmed = trimToInk(canvas, typedMargin)
  return trimmed && signatureImageOf(trimmed)
}
