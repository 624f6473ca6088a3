// One queue of raster renders per document: the page at the current-page line first, then the other near
// pages by distance, then thumbnails. One render at a time keeps the page being read from sharing the
// worker and the main thread with everything else that happens to be near.
import type { PDFDocumentProxy } from 'pdfjs-dist'

/** Pages use their rank among the near pages (0, 1, …); thumbnails come after all of them. */
export const PRIORITY_THUMBNAIL = 1_000_000

type Job = { priority: () => number; run: () => Promise<unknown>; stop?: () => void; preempted: boolean; dropped: boolean }

export class RenderQueue {
  private waiting = new Set<Job>()
  private active = new Set<Job>()
  private running = 0
  private lastPageWork = -Infinity
  private timer = 0
  private idleWaiters: (() => void)[] = []
  private pumpQueued = false

  /**
   * `quietMs`: thumbnails start only once no page render has been asked for or finished for that long,
   * so that while the user scrolls from stop to stop the worker serves the pages in view alone.
   */
  constructor(private readonly limit = 1, private readonly quietMs = 250) {}

  /**
   * Queues a render; the returned function takes it out of the queue if it has not started (and keeps a
   * stopped one from coming back). A render given `stop` is pre-emptible: when a page render (priority
   * below thumbnails) waits for the slot it holds, `stop` is called, and once its run has ended it is
   * queued again.
   */
  add(priority: () => number, run: () => Promise<unknown>, stop?: () => void): () => void {
    const job: Job = { priority, run, stop, preempted: false, dropped: false }
    if (priority() < PRIORITY_THUMBNAIL) this.lastPageWork = performance.now()
    this.waiting.add(job)
    this.pumpSoon()
    return () => {
      job.dropped = true
      if (this.waiting.delete(job)) this.pumpSoon()
    }
  }

  /**
   * Picks the next render once the current task is done: the pages that come near at one scroll stop
   * are all queued in the same commit, and the first of them in page order is rarely the page in view.
   */
  private pumpSoon() {
    if (this.pumpQueued) return
    this.pumpQueued = true
    queueMicrotask(() => {
      this.pumpQueued = false
      this.pump()
    })
  }

  /** Resolves once no page render is waiting or running (at once when none is). */
  whenPagesIdle(): Promise<void> {
    if (this.pagesIdle()) return Promise.resolve()
    return new Promise((resolve) => this.idleWaiters.push(resolve))
  }

  private pagesIdle(): boolean {
    for (const job of this.active) if (job.priority() < PRIORITY_THUMBNAIL) return false
    for (const job of this.waiting) if (job.priority() < PRIORITY_THUMBNAIL) return false
    return true
  }

  private start(job: Job) {
    this.running++
    this.active.add(job)
    job.preempted = false
    job
      .run()
      .catch(() => {})
      .finally(() => {
        if (job.priority() < PRIORITY_THUMBNAIL) this.lastPageWork = performance.now()
        this.running--
        this.active.delete(job)
        if (job.preempted && !job.dropped) this.waiting.add(job)
        this.pump()
      })
  }

  /** A page render waiting while thumbnails hold every slot stops one of them. */
  private preempt() {
    if (this.running < this.limit || !this.waiting.size) return
    let urgent = Infinity
    for (const job of this.waiting) urgent = Math.min(urgent, job.priority())
    if (urgent >= PRIORITY_THUMBNAIL) return
    for (const job of this.active) {
      if (job.stop && !job.preempted && job.priority() >= PRIORITY_THUMBNAIL) {
        job.preempted = true
        job.stop()
        return
      }
    }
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
      const wait = this.lastPageWork + this.quietMs - performance.now()
      if (bestPriority >= PRIORITY_THUMBNAIL && wait > 0) {
        if (!this.timer) {
          this.timer = window.setTimeout(() => {
            this.timer = 0
            this.pump()
          }, wait)
        }
        break
      }
      this.waiting.delete(best!)
      this.start(best!)
    }
    this.preempt()
    if (this.idleWaiters.length && this.pagesIdle()) {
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
