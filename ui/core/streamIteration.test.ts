import { describe, expect, it } from 'vitest'
import { installStreamIteration } from './streamIteration'

// A stream type as WebKitGTK has it: readable through a reader, but without the async iterator.
class BareStream<T> {
  readonly stream: ReadableStream<T>
  cancelled: unknown[] = []
  constructor(chunks: T[], failAfter = Infinity) {
    let sent = 0
    this.stream = new ReadableStream<T>({
      pull: (controller) => {
        if (sent === failAfter) return controller.error(new Error('broken'))
        if (sent === chunks.length) return controller.close()
        controller.enqueue(chunks[sent++])
      },
      cancel: (reason) => void this.cancelled.push(reason ?? 'cancelled'),
    })
  }
  getReader() {
    return this.stream.getReader()
  }
  get locked() {
    return this.stream.locked
  }
}

installStreamIteration(BareStream.prototype)
type Iterated<T> = BareStream<T> & AsyncIterable<T> & { values: (o?: { preventCancel?: boolean }) => AsyncIterable<T> }

describe('async iteration of streams that lack it', () => {
  it('reads every chunk in order and frees the stream', async () => {
    const source = new BareStream(['a', 'b', 'c']) as Iterated<string>
    const seen: string[] = []
    for await (const chunk of source) seen.push(chunk)
    expect(seen).toEqual(['a', 'b', 'c'])
    expect(source.locked).toBe(false)
    expect(source.cancelled).toEqual([])
  })

  it('cancels the stream when the loop is left early, unless asked not to', async () => {
    const left = new BareStream([1, 2, 3]) as Iterated<number>
    for await (const chunk of left) if (chunk === 1) break
    expect(left.cancelled).toHaveLength(1)
    expect(left.locked).toBe(false)

    const kept = new BareStream([1, 2, 3]) as Iterated<number>
    for await (const chunk of kept.values({ preventCancel: true })) if (chunk === 1) break
    expect(kept.cancelled).toEqual([])
    const rest: number[] = []
    for await (const chunk of kept) rest.push(chunk)
    expect(rest).toEqual([2, 3])
  })

  it('passes a stream error to the loop', async () => {
    const source = new BareStream([1, 2], 1) as Iterated<number>
    const seen: number[] = []
    await expect(
      (async () => {
        for await (const chunk of source) seen.push(chunk)
      })(),
    ).rejects.toThrow('broken')
    expect(seen).toEqual([1])
  })

  it('leaves an engine that has it alone', () => {
    class Native {
      async *[Symbol.asyncIterator]() {}
    }
    const own = Native.prototype[Symbol.asyncIterator]
    expect(installStreamIteration(Native.prototype)).toBe(false)
    expect(Native.prototype[Symbol.asyncIterator]).toBe(own)
  })
})
