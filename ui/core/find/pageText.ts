// A page's text as find sees it: in logical order (the text export's reordering), folded, and
// mapped back to the text layer's spans so that matches can be marked where they stand.
import type { TextContentLike } from '../textReorder'
import { reorderPageTextMapped } from '../textReorder'
import { findAll, foldText } from './fold'

/** Part of one text-layer span: the span's number among the text items and a UTF-16 range of its text. */
export type SpanRange = { item: number; start: number; end: number }

export type PageFindText = {
  /** The folded text that queries run over. */
  text: string
  /** The spans a stretch of the folded text came from, in order of first appearance. */
  spans: (start: number, end: number) => SpanRange[]
}

export function pageFindText(content: TextContentLike): PageFindText {
  const mapped = reorderPageTextMapped(content)
  const folded = foldText(mapped.text)
  return {
    text: folded.text,
    spans: (start, end) => {
      const byItem = new Map<number, SpanRange>()
      for (let k = start; k < end; k++) {
        const at = folded.source[k]
        const item = mapped.items[at]
        if (item < 0) continue
        const offset = mapped.offsets[at]
        const range = byItem.get(item)
        if (range) {
          range.start = Math.min(range.start, offset)
          range.end = Math.max(range.end, offset + 1)
        } else {
          byItem.set(item, { item, start: offset, end: offset + 1 })
        }
      }
      return [...byItem.values()]
    },
  }
}

/** Every match of a page as span ranges, in logical order. */
export function pageMatches(page: PageFindText, pattern: RegExp): SpanRange[][] {
  return findAll(pattern, page.text).map(([start, end]) => page.spans(start, end))
}
