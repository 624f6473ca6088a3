// Keeps a page's text layer marked with find's matches while the find bar is open, and brings the
// current match into view when it becomes current.
import { useEffect, useMemo, useRef } from 'react'
import type { BuiltTextLayer } from '../pages/textLayers'
import { queryPattern } from './fold'
import { useFind } from './findStore'
import { applyMarks, clearMarks } from './marks'
import { pageFindText, pageMatches } from './pageText'

export function useFindMarks(pageNumber: number, layer: BuiltTextLayer | null): void {
  const open = useFind((s) => s.open)
  const query = useFind((s) => s.query)
  const count = useFind((s) => s.counts[pageNumber - 1] ?? 0)
  const current = useFind((s) => (s.current?.page === pageNumber ? s.current : null))
  const text = useMemo(() => (layer ? pageFindText({ items: layer.items }) : null), [layer])
  const shownSeq = useRef(0)

  useEffect(() => {
    if (!layer || !text) return
    const pattern = open && count > 0 ? queryPattern(query) : null
    if (!pattern) {
      clearMarks(layer)
      return
    }
    const mark = applyMarks(layer, pageMatches(text, pattern), current?.index ?? null)
    if (mark && current && current.seq !== shownSeq.current) {
      shownSeq.current = current.seq
      revealMark(mark)
    }
  }, [layer, text, open, query, count, current])

  useEffect(() => () => { if (layer) clearMarks(layer) }, [layer])
}

/** Scrolls the page list just enough to show the mark, with some room around it. */
function revealMark(mark: HTMLElement): void {
  const viewport = mark.closest('.page-viewport')
  if (!viewport) return
  const box = mark.getBoundingClientRect()
  const view = viewport.getBoundingClientRect()
  const margin = 48
  if (box.top < view.top + margin || box.bottom > view.bottom - margin) {
    viewport.scrollTop += box.top - (view.top + view.height / 3)
  }
  if (box.left < view.left + margin || box.right > view.right - margin) {
    viewport.scrollLeft += box.left - (view.left + view.width / 2)
  }
}
