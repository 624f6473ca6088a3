// A page's text content, read from PDF.js's stream by hand: the library's own collector iterates the
// stream with `for await`, which the desktop web view's streams do not offer.
import type { PDFPageProxy } from 'pdfjs-dist'
import type { TextContent, TextItem } from 'pdfjs-dist/types/src/display/api'

/** The options of the selectable text layer: marked content kept, no text normalisation. */
export const TEXT_LAYER_PARAMS = { includeMarkedContent: true, disableNormalization: true } as const

export type TextParams = { includeMarkedContent?: boolean; disableNormalization?: boolean }

/** `signal` stops the reading: the worker stops extracting the page's text, and the read ends in an AbortError. */
export async function readTextContent(page: Pick<PDFPageProxy, 'streamTextContent'>, params: TextParams = {}, signal?: AbortSignal): Promise<TextContent> {
  const reader = page.streamTextContent(params).getReader()
  const content: TextContent = { items: [], styles: Object.create(null), lang: null }
  const stop = () => void reader.cancel(signal?.reason).catch(() => {})
  signal?.addEventListener('abort', stop, { once: true })
  try {
    if (signal?.aborted) stop()
    for (;;) {
      const { value, done } = await reader.read()
      if (done) break
      content.lang ??= value.lang
      Object.assign(content.styles, value.styles)
      for (const item of value.items) content.items.push(item)
    }
    // A cancelled stream ends like a finished one: what was read is not the page's whole text.
    signal?.throwIfAborted()
  } finally {
    signal?.removeEventListener('abort', stop)
    reader.releaseLock()
  }
  return content
}

/**
 * The text layer's source, as a stream that holds only the content. Given the content itself, PDF.js
 * wraps it in a stream whose source shares the layer's scope, and so holds the layer. The desktop engine
 * keeps a stream's inner state alive from the page for as long as the stream lives, so that loop (the
 * layer, its stream, the stream's source, the layer) is never collected: each layer kept its container,
 * and with it the whole page tree of a closed document.
 */
export function textContentStream(content: TextContent): ReadableStream<TextContent> {
  return new ReadableStream({
    start(controller) {
      controller.enqueue(content)
      controller.close()
    },
  })
}

/** The items that carry text (the text layer makes one span for each, in this order). */
export function textItems(content: Pick<TextContent, 'items'>): TextItem[] {
  return content.items.filter((item): item is TextItem => 'str' in item)
}
