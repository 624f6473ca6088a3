// One queue of raster renders per document: the page at the current-page line first, then the other near
// pages by distance, then thumbnails. One render at a time keeps the page being read from sharing the
// worker and the main thread with everything else that happens to be near.
import type { PDFDocumentProxy } from 'pdfjs-dist'

/** Pages use their rank among the near pages (0, 1, …); thumbnails come after all of them. */
export const PRIORITY_THUMBNAIL = 1_000_000

type Job = { priority: () => number; run: () => Promise<unknown> }

export class RenderQueue {
  private waiting = new Set<Job>()
  private running = 0
  private started = false
  private worked = false
  private idleWaiters: (() => void)[] = []

  constructor(private readonly limit = 1) {}

  /** Queues a render; the returned function takes it out of the queue if it has not started. */
  add(priority: () => number, run: () => Promise<unknown>): () => void {
    const job = { priority, run }
    this.waiting.add(job)
    this.pump()
    return () => void this.waiting.delete(job)
  }

  /** Resolves when the first renders of the document are done (nothing left to do), or at once after that. */
  afterFirstWork(): Promise<void> {
    if (this.worked) return Promise.resolve()
    return new Promise((resolve) => this.idleWaiters.push(resolve))
  }

  private pump() {
    while (this.running < this.limit && this.waiting.size) {
      let best: Job | null = null
      let bestPriority = Infinity
      // Insertion order: among equal priorities the earliest request goes first.
      for (const job of this.waiting) {
        const priority = job.priority()
        if (priority < bestPriority) {
          best = job
          bestPriority = priority
        }
      }
      this.waiting.delete(best!)
      this.running++
      this.started = true
      best!
        .run()
        .catch(() => {})
        .finally(() => {
          this.running--
          this.pump()
        })
    }
    if (!this.worked && this.started && !this.running && !this.waiting.size) {
      this.worked = true
      const waiters = this.idleWaiters
      this.idleWaiters = []
      waiters.forEach((resolve) => resolve())
    }
  }
}

const queues = new WeakMap<PDFDocumentProxy, RenderQueue>()

export function renderQueueFor(pdf: PDFDocumentProxy): RenderQueue {
  let queue = queues.get(pdf)
  if (!queue) queues.set(pdf, (queue = new RenderQueue()))
  return queue
}
