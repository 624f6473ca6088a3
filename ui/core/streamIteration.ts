// `for await (const chunk of stream)` over a ReadableStream: PDF.js reads its text content that way,
// and WebKitGTK's streams have no async iterator.
// This adds the standard one, built on a reader, where the engine lacks it.

type Iterable = { getReader: () => ReadableStreamDefaultReader<unknown> }

async function* values(this: Iterable, options?: { preventCancel?: boolean }): AsyncGenerator<unknown, undefined> {
  const reader = this.getReader()
  let finished = false
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) {
        finished = true
        return undefined
      }
      yield value
    }
  } catch (error) {
    finished = true // an errored stream cannot be cancelled any more
    throw error
  } finally {
    // Leaving the loop early (break, return, a throw in its body) cancels the stream, as the standard says.
    if (!finished && !options?.preventCancel) await reader.cancel().catch(() => {})
    reader.releaseLock()
  }
}

/** Adds `values()` and `[Symbol.asyncIterator]` to the prototype when missing; answers whether it did. */
export function installStreamIteration(prototype: object | undefined = globalThis.ReadableStream?.prototype): boolean {
  if (!prototype || typeof (prototype as Record<symbol, unknown>)[Symbol.asyncIterator] === 'function') return false
  const property = { value: values, writable: true, configurable: true, enumerable: false }
  if (!('values' in prototype)) Object.defineProperty(prototype, 'values', property)
  Object.defineProperty(prototype, Symbol.asyncIterator, property)
  return true
}

installStreamIteration()
