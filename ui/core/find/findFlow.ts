// Searching the open document page by page, without holding up the interface: the page texts are
// read once per document and kept folded; a new query or another document stops a running search.
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { readTextContent, TEXT_LAYER_PARAMS } from '../textContent'
import { useView } from '../viewStore'
import { countMatches, queryPattern } from './fold'
import { pageFindText } from './pageText'
import { stepMatch, useFind } from './findStore'
import { textLayerOf } from '../pages/textLayers'

/** Folded page texts of a document, read once; dropped with the document. */
const pageTexts = new WeakMap<PDFDocumentProxy, Array<string | undefined>>()

// Numbers the searches: one whose number is no longer the latest stops at its next page.
let searchCounter = 0

/** Time one slice of work may take before the interface gets the thread back. */
const SLICE_MS = 12
/** How often the count shown follows a running search. */
const REPORT_MS = 120

const yieldToInterface = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

async function pageText(pdf: PDFDocumentProxy, n: number): Promise<string> {
  let texts = pageTexts.get(pdf)
  if (!texts) pageTexts.set(pdf, (texts = []))
  const kept = texts[n - 1]
  if (kept !== undefined) return kept
  const page = await pdf.getPage(n)
  const text = pageFindText(await readTextContent(page, TEXT_LAYER_PARAMS)).text
  texts[n - 1] = text
  return text
}

/** Stops the running search (a closed bar, a closed document). */
export function cancelSearch(): void {
  searchCounter++
}

/** Searches the open document for `query`; the first match on or after the page in view becomes current. */
export async function search(query: string): Promise<void> {
  const token = ++searchCounter
  const find = useFind.getState()
  find.setQuery(query)
  find.begin()
  const pdf = useDocument.getState().pdf
  const pattern = queryPattern(query)
  if (!pdf || !pattern) return
  const pages = pdf.numPages
  const from = useView.getState().page
  const live = () => token === searchCounter && useDocument.getState().pdf === pdf
  let pending: number[] = []
  let pendingFrom = 0
  let anyText = false
  let sliceStart = performance.now()
  let lastReport = sliceStart
  const flush = (searched: number) => {
    useFind.getState().report(pendingFrom, pending, searched)
    pendingFrom += pending.length
    pending = []
    lastReport = performance.now()
    // The first match on or after the page in view becomes current as soon as it is known.
    const state = useFind.getState()
    if (!state.current) {
      const first = stepMatch(state.counts, null, 1, from)
      if (first && (first.page >= from || searched === pages)) show(first)
    }
  }
  // One page at a time: reading several at once only makes the worker and this thread compete.
  for (let n = 1; n <= pages; n++) {
    let text: string
    try {
      text = await pageText(pdf, n)
    } catch (error) {
      if (!live()) return
      console.warn(`find: page ${n}:`, error)
      text = ''
    }
    if (!live()) return
    if (text) anyText = true
    pending.push(countMatches(pattern, text))
    const now = performance.now()
    if (now - lastReport > REPORT_MS) flush(n)
    if (now - sliceStart > SLICE_MS) {
      await yieldToInterface()
      if (!live()) return
      sliceStart = performance.now()
    }
  }
  flush(pages)
  useFind.getState().finish(!anyText)
}

/** Makes a match current and brings its page into view when its text is not on screen yet. */
function show(match: { page: number; index: number }): void {
  useFind.getState().setCurrent(match)
  if (!textLayerOf(match.page)) useView.getState().go(match.page)
}

/** The next (1) or previous (−1) match, wrapping around the document. */
export function step(direction: 1 | -1): void {
  const { counts, current } = useFind.getState()
  const next = stepMatch(counts, current, direction, useView.getState().page)
  if (next) show(next)
}
