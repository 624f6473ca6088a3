// The reading order of PDF.js text pieces. The reduced bidirectional pass is the interface's own
// (the interface reads PDF.js text the same way), so one copy of the rule serves both.
import { pdfjsLevels, reorderByLevels } from '../../ui/core/pdfBidi.ts'

/** The glyphs of a PDF.js text piece in the order they were drawn, left to right. */
export function drawingOrder(str: string, dir: string | undefined): string[] {
  const chars = Array.from(str)
  if (dir !== 'rtl' && !/[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/.test(str)) return chars
  const codes = chars.map((c) => c.codePointAt(0) ?? 0)
  return reorderByLevels(chars, pdfjsLevels(codes, dir === 'rtl' ? 1 : 0))
}
