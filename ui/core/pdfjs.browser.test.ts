import { PDFDocument } from '@cantoo/pdf-lib'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { startPdfLoad, WORKER_IDLE_MS, workerRunning } from './pdfjs'

// Every worker thread the page starts and ends, counted at the engine's own Worker.
const EngineWorker = globalThis.Worker
let started = 0
let ended = 0
class CountedWorker extends EngineWorker {
  constructor(...args: ConstructorParameters<typeof Worker>) {
    super(...args)
    started++
  }
  override terminate() {
    ended++
    super.terminate()
  }
}

let pdfBytes: Uint8Array
beforeAll(async () => {
  const doc = await PDFDocument.create()
  doc.addPage([300, 400]).drawText('Nibora', { x: 20, y: 20, size: 12 })
  pdfBytes = await doc.save()
})

/** A document loaded and usable, as the document store gets it. */
async function open() {
  // PDF.js takes over the bytes it is given: each load gets its own.
  const task = startPdfLoad(pdfBytes.slice())
  const pdf = await task.promise
  expect((await pdf.getPage(1)).getViewport({ scale: 1 }).width).toBe(300)
  return task
}

// A first worker thread loads the library's worker code, which takes seconds on a busy machine.
describe('the PDF.js worker thread', { timeout: 120_000 }, () => {
  beforeEach(() => {
    // Only the clock of timers is faked, and it still runs: the library's own work goes on.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true })
    globalThis.Worker = CountedWorker
    started = 0
    ended = 0
  })
  afterEach(() => {
    // Each case ends with no document, so the quiet minute ends the thread for the next case.
    vi.advanceTimersByTime(WORKER_IDLE_MS)
    expect(workerRunning()).toBe(false)
    vi.useRealTimers()
    globalThis.Worker = EngineWorker
  })

  it('outlives the last closed document by a quiet minute, serves an open within it, and then ends', async () => {
    await (await open()).destroy()
    expect(workerRunning()).toBe(true)
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1000)
    expect(workerRunning()).toBe(true)

    // Opened within the minute: the same thread, kept as long as the document is open.
    const again = await open()
    vi.advanceTimersByTime(2 * WORKER_IDLE_MS)
    expect(workerRunning()).toBe(true)
    expect(again.destroyed).toBe(false)
    await again.destroy()
    expect([started, ended]).toEqual([1, 0])

    vi.advanceTimersByTime(WORKER_IDLE_MS)
    expect(workerRunning()).toBe(false)
    expect([started, ended]).toEqual([1, 1])

    // After that a new thread starts for the next document.
    await (await open()).destroy()
    expect([started, ended]).toEqual([2, 1])
  })

  it('counts the quiet minute from the last of several documents to close', async () => {
    const first = await open()
    const second = await open()
    await first.destroy()
    vi.advanceTimersByTime(2 * WORKER_IDLE_MS)
    // The closed document is gone from the worker; the open one still reads there.
    await expect(first.promise.then((pdf) => pdf.getPage(1))).rejects.toThrow()
    await expect((await second.promise).getPage(1)).resolves.toBeTruthy()
    await second.destroy()
    vi.advanceTimersByTime(WORKER_IDLE_MS - 1000)
    expect(workerRunning()).toBe(true)
    vi.advanceTimersByTime(1000)
    expect([started, ended]).toEqual([1, 1])
  })

  it('releases a refused load without keeping the thread from ending', async () => {
    const doc = await PDFDocument.load(pdfBytes.slice())
    doc.encrypt({ userPassword: 'secret', ownerPassword: 'owner' })
    const task = startPdfLoad(await doc.save())
    await expect(task.promise).rejects.toMatchObject({ name: 'PasswordException' })
    await task.destroy()
    await (await open()).destroy()
    expect([started, ended]).toEqual([1, 0])
  })
})
