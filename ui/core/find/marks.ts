// Marks find's matches in a page's text layer: the matched part of each span is wrapped in a mark
// element; the span gets its plain text back when the marks go.
import type { BuiltTextLayer } from '../pages/textLayers'
import type { SpanRange } from './pageText'

type Hit = SpanRange & { current: boolean }

const marked = new WeakMap<BuiltTextLayer, Set<number>>()

export function clearMarks(layer: BuiltTextLayer): void {
  const spans = marked.get(layer)
  if (!spans) return
  for (const item of spans) layer.spans[item].textContent = layer.items[item].str
  spans.clear()
}

/** Marks `matches` (each a list of span ranges); the match at `current` is marked as the current one. */
export function applyMarks(layer: BuiltTextLayer, matches: SpanRange[][], current: number | null): HTMLElement | null {
  clearMarks(layer)
  const bySpan = new Map<number, Hit[]>()
  matches.forEach((ranges, i) => {
    for (const range of ranges) {
      const list = bySpan.get(range.item) ?? []
      list.push({ ...range, current: i === current })
      bySpan.set(range.item, list)
    }
  })
  let currentMark: HTMLElement | null = null
  const spans = marked.get(layer) ?? new Set<number>()
  marked.set(layer, spans)
  for (const [item, hits] of bySpan) {
    const span = layer.spans[item]
    const str = layer.items[item]?.str
    if (!span || str === undefined) continue
    hits.sort((a, b) => a.start - b.start)
    const parts: Node[] = []
    let at = 0
    for (const hit of hits) {
      const start = Math.max(hit.start, at)
      if (hit.end <= start) continue
      if (start > at) parts.push(document.createTextNode(str.slice(at, start)))
      const mark = document.createElement('mark')
      mark.className = hit.current ? 'find-hit find-current' : 'find-hit'
      mark.textContent = str.slice(start, hit.end)
      if (hit.current && !currentMark) currentMark = mark
      parts.push(mark)
      at = hit.end
    }
    if (at < str.length) parts.push(document.createTextNode(str.slice(at)))
    span.replaceChildren(...parts)
    spans.add(item)
  }
  return currentMark
}
