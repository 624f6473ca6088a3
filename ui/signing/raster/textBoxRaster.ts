// The text of a text box drawn for the signed copy.
import type { Direction } from '../../core/lang'
import { textBoxLineHeight, textBoxMargin } from '../stamp'
import { wrapText } from './textRules'
import { createSurface, fontReady } from './trimToInk'

export const textBoxFontStack = "'Heebo Variable', 'Heebo', sans-serif"
export const textBoxFontWeight = 400
/** Text boxes are drawn at 4 pixels per page unit (about 288 per inch) to stay sharp in print. */
export const textBoxPixelsPerUnit = 4

/** The text of a text box as a transparent PNG as wide as the box; height in page units follows the lines. */
export async function textBoxRaster(text: string, width: number, fontSize: number, dir: Direction, color: string): Promise<{ image: string; height: number }> {
  const unit = textBoxPixelsPerUnit
  const font = `${textBoxFontWeight} ${fontSize * unit}px ${textBoxFontStack}`
  await fontReady(font, text || 'א')
  const margin = textBoxMargin * unit
  const lineHeight = fontSize * textBoxLineHeight * unit
  const measure = createSurface(1, 1).context
  measure.font = font
  const lines = wrapText(text, width * unit - 2 * margin, (line) => measure.measureText(line).width)
  const { canvas, context } = createSurface(Math.max(1, Math.round(width * unit)), Math.max(1, Math.round(lines.length * lineHeight + 2 * margin)))
  context.font = font
  context.fillStyle = color
  context.direction = dir
  context.textAlign = dir === 'rtl' ? 'right' : 'left'
  context.textBaseline = 'middle'
  const x = dir === 'rtl' ? canvas.width - margin : margin
  lines.forEach((line, k) => context.fillText(line, x, margin + k * lineHeight + lineHeight / 2))
  return { image: canvas.toDataURL('image/png'), height: canvas.height / unit }
}
