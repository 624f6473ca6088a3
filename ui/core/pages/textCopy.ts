// Copying from the text layer: the selected spans go through the same reordering as the text
// export, so the clipboard receives logical order, not the order of the spans on the page.
import type { TextItem } from 'pdfjs-dist/types/src/display/api'
import { isRtlPage, reorderPageText } from '../textReorder'
import { allTextLayers, type BuiltTextLayer } from './textLayers'

/** The selected part of a span's text as UTF-16 offsets, or null when the range misses it. */
function selectedPart(range: Range, span: HTMLElement): [number, number] | null {
  if (!range.intersectsNode(span)) return null
  const length = span.textContent?.length ?? 0
  const offsetOf = (container: Node, offset: number) => {
    const before = document.createRange()
    before.setStart(span, 0)
    before.setEnd(container, offset)
    return before.toString().length
  }
  const start = span.contains(range.startContainer) ? offsetOf(range.startContainer, range.startOffset) : 0
  const end = span.contains(range.endContainer) ? offsetOf(range.endContainer, range.endOffset) : length
  return end > start ? [start, end] : null
}

/** An item cut to part of its text; its width and position shrink in proportion, from its start side. */
function cutItem(item: TextItem, start: number, end: number): TextItem {
  const length = item.str.length
  if (start === 0 && end === length) return item
  const share = (end - start) / length
  const skipped = (item.dir === 'rtl' ? length - end : start) / length
  const [a, b, c, d, e, f] = item.transform
  const u = Math.hypot(a, b) || 1
  const along = skipped * item.width
  return {
    ...item,
    str: item.str.slice(start, end),
    width: item.width * share,
    transform: [a, b, c, d, e + (along * a) / u, f + (along * b) / u],
  }
}

/** The logical text of the selection's part in one page's text layer. */
export function selectedLayerText(selection: Selection, layer: BuiltTextLayer): string {
  const items: TextItem[] = []
  for (let r = 0; r < selection.rangeCount; r++) {
    const range = selection.getRangeAt(r)
    layer.spans.forEach((span, i) => {
      const item = layer.items[i]
      if (!item || !item.str) return
      const part = selectedPart(range, span)
      if (part) items.push(cutItem(item, part[0], part[1]))
    })
  }
  // The direction of the whole page, not of the selected part, decides the order of mixed lines.
  return reorderPageText({ items }, isRtlPage({ items: layer.items }))
}

/** Puts the logical text on the clipboard when a copy takes text from the page list. */
export function installTextLayerCopy(target: Document = document): () => void {
  const onCopy = (event: ClipboardEvent) => {
    const selection = target.getSelection()
    if (!selection || selection.isCollapsed || !event.clipboardData) return
    const layers = allTextLayers().filter((layer) => selection.containsNode(layer.container, true))
    if (layers.length === 0) return
    const text = layers.map((layer) => selectedLayerText(selection, layer)).filter(Boolean).join('\n')
    if (!text) return
    event.clipboardData.setData('text/plain', text)
    event.preventDefault()
  }
  target.addEventListener('copy', onCopy)
  return () => target.removeEventListener('copy', onCopy)
}
