// The open document: its file, the PDF.js document, page sizes, load status and the unsaved stamps.
import { create } from 'zustand'
import { PasswordResponses } from 'pdfjs-dist'
import type { NewStamp, Stamp } from './placedItems'
import type { Bilingual } from './lang'
import { startPdfLoad, type PDFDocumentLoadingTask, type PDFDocumentProxy } from './pdfjs'
import { renderQueueFor } from './pages/renderQueue'
import { makeId } from './utils'

export type PageSize = { width: number; height: number }

export type LocalOrigin = { kind: 'local'; path?: string }
export type CloudOrigin = {
  kind: 'cloud'
  documentId: string
  /** Opaque: passed back to the server as it came. */
  revision: string | number | null
  signable: boolean
  tenantId: string | null
  status: string
}
export type DocumentOrigin = LocalOrigin | CloudOrigin

/**
 * A file to open. Opening takes its bytes over: they go to the rendering library, not kept beside it.
 * `sha256`: the digest of the bytes (hexadecimal) when the host vouched for it, so that a signed copy
 * can be saved as the file on the disk followed by an update.
 */
export type DocumentFile = { name: string; bytes: Uint8Array; origin: DocumentOrigin; sha256?: string }

/**
 * The open file as the store keeps it: the rendering library holds the only copy of its bytes, and
 * `originalBytes()` gives them back (a 100 MB file is held once, not twice). Its `origin` is the
 * object the file was opened with.
 */
export type OpenFile = Omit<DocumentFile, 'bytes'>

export type DocumentStatus = 'idle' | 'loading' | 'ready' | 'password' | 'error'

/** Loading needs a password (`incorrect` false) or refused the one given (`incorrect` true). */
export class PdfPasswordError extends Error {
  readonly incorrect: boolean
  constructor(incorrect: boolean) {
    super(incorrect ? 'incorrect password' : 'password required')
    this.name = 'PdfPasswordError'
    this.incorrect = incorrect
  }
}

const openTexts = {
  damaged: { en: 'The file is damaged or not a PDF', he: 'הקובץ פגום או שאינו קובץ PDF' },
  failed: { en: "The file couldn't be opened", he: 'לא ניתן לפתוח את הקובץ' },
} satisfies Record<string, Bilingual>

const errorName = (error: unknown) => (error instanceof Error ? error.name : '')

/** The error PDF.js raises for a file that is not a PDF, for bytes refused before it sees them. */
export class NotPdfError extends Error {
  constructor() {
    super('no PDF header in the first 1024 bytes')
    this.name = 'InvalidPDFException'
  }
}

/**
 * Whether the bytes can be a PDF: "%PDF-" within the first 1024 bytes, as readers accept. Anything
 * else (a file of zeros, a picture renamed .pdf) is refused at once instead of being searched
 * through by the library's repair for minutes.
 */
export function hasPdfHeader(bytes: Uint8Array): boolean {
  const end = Math.min(bytes.length, 1024) - 5
  for (let i = 0; i <= end; i++) {
    if (bytes[i] === 0x25 && bytes[i + 1] === 0x50 && bytes[i + 2] === 0x44 && bytes[i + 3] === 0x46 && bytes[i + 4] === 0x2d) return true
  }
  return false
}

/**
 * A load of a document whose bytes went to the rendering library. When the library asks for a
 * password the load waits for one instead of ending, as the bytes cannot be handed over again:
 * `result` then fails with PdfPasswordError and `retry` tries a password on the same load.
 */
export type PdfLoad = {
  readonly task: PDFDocumentLoadingTask
  readonly result: Promise<PDFDocumentProxy>
  /** Tries `password` once the library has asked for one; the new result, as `result`. */
  retry: (password: string) => Promise<PDFDocumentProxy>
}

/** Starts loading `bytes`, which the library takes over (they are unusable afterwards). */
export function beginPdfLoad(bytes: Uint8Array, password?: string | null): PdfLoad {
  if (!hasPdfHeader(bytes)) throw new NotPdfError()
  const task = startPdfLoad(bytes, password ?? undefined)
  let refuse: ((error: Error) => void) | null = null
  let answer: ((password: string) => void) | null = null
  let whenAsked: ((update: (password: string) => void) => void) | null = null
  task.onPassword = (update: (password: string) => void, reason: number) => {
    // A password already waiting for the library's question answers it; otherwise the attempt ends.
    if (whenAsked) return whenAsked(update)
    answer = update
    refuse?.(new PdfPasswordError(reason === PasswordResponses.INCORRECT_PASSWORD))
  }
  const attempt = () =>
    new Promise<PDFDocumentProxy>((resolve, reject) => {
      refuse = reject
      task.promise.then(resolve, reject)
    })
  return {
    task,
    result: attempt(),
    retry: (password) => {
      const next = attempt()
      const send = (update: (password: string) => void) => {
        whenAsked = null
        update(password)
      }
      // The library may not have asked yet (a load started again after a cancelled retry).
      if (answer) {
        const update = answer
        answer = null
        send(update)
      } else whenAsked = send
      return next
    },
  }
}

/** Opens a document from bytes (which the library takes over) with an optional password. */
export async function loadPdf(
  bytes: Uint8Array,
  password?: string | null,
  started?: (task: PDFDocumentLoadingTask) => void,
): Promise<PDFDocumentProxy> {
  const load = beginPdfLoad(bytes, password)
  started?.(load.task)
  try {
    return await load.result
  } catch (error) {
    // A refused load still holds a worker.
    load.task.destroy().catch(() => {})
    throw error
  }
}

/** Releases a document and its worker; nothing for nothing; never fails. */
export function destroyPdf(document: PDFDocumentProxy | null | undefined): void {
  if (!document) return
  try {
    document.loadingTask.destroy().catch(() => {})
  } catch {
    // Already gone.
  }
}

export function describeOpenError(error: unknown): Bilingual {
  return errorName(error) === 'InvalidPDFException' ? openTexts.damaged : openTexts.failed
}

const BATCH = 16
const YIELD_EVERY_MS = 30

/** Page sizes at scale 1 with each page's rotation, fetched 16 pages at a time. */
export async function measurePages(document: Pick<PDFDocumentProxy, 'numPages' | 'getPage'>): Promise<PageSize[]> {
  const sizes: PageSize[] = new Array(document.numPages)
  let lastYield = performance.now()
  for (let start = 1; start <= document.numPages; start += BATCH) {
    const end = Math.min(start + BATCH - 1, document.numPages)
    const batch: Promise<void>[] = []
    for (let number = start; number <= end; number++) {
      batch.push(
        document.getPage(number).then((page) => {
          const { width, height } = page.getViewport({ scale: 1 })
          sizes[number - 1] = { width, height }
        }),
      )
    }
    await Promise.all(batch)
    // A document of thousands of pages answers batch after batch without a pause; the window must
    // still paint (the spinner, Cancel) and take clicks in between.
    if (performance.now() - lastYield > YIELD_EVERY_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0))
      lastYield = performance.now()
    }
  }
  return sizes
}

/** Pages measured before the document is shown; the rest are measured in the background. */
export const FIRST_MEASURED = BATCH
/** How often at most the background measurement publishes sizes that differ from their estimates. */
const PUBLISH_EVERY_MS = 250

/** The size most of the measured pages have (the first when all differ): the estimate for the rest. */
export function typicalSize(sizes: readonly PageSize[], known: ArrayLike<number>): PageSize | null {
  const counts = new Map<string, { size: PageSize; count: number }>()
  let best: { size: PageSize; count: number } | null = null
  for (let i = 0; i < sizes.length; i++) {
    if (!known[i]) continue
    const key = `${sizes[i].width}x${sizes[i].height}`
    const entry = counts.get(key) ?? { size: sizes[i], count: 0 }
    entry.count++
    counts.set(key, entry)
    if (!best || entry.count > best.count) best = entry
  }
  return best?.size ?? null
}

/** Sizes with the unmeasured pages estimated from the measured ones (or the typical letter page). */
export function withEstimates(sizes: readonly (PageSize | undefined)[], known: ArrayLike<number>): PageSize[] {
  const typical = typicalSize(sizes as PageSize[], known) ?? { width: 612, height: 792 }
  return Array.from(sizes, (size, i) => (known[i] && size ? size : typical))
}

/** The pages of a document that have been measured so far, and the pages the view wants next. */
type Measurement = { document: PDFDocumentProxy; sizes: PageSize[]; known: Uint8Array; left: number; wanted: number[] }

// The background measurement of the shown document, or nothing once it is done or the document gone.
let measurement: Measurement | null = null

async function measureBatch(m: Measurement, indexes: number[]): Promise<void> {
  await Promise.all(
    indexes.map((i) =>
      m.document.getPage(i + 1).then((page) => {
        const { width, height } = page.getViewport({ scale: 1 })
        if (!m.known[i]) m.left--
        m.sizes[i] = { width, height }
        m.known[i] = 1
      }),
    ),
  )
}

/** The next pages to measure: those the view wants first, then the first not measured yet. */
function nextBatch(m: Measurement, from: number): { indexes: number[]; wanted: boolean; from: number } {
  const indexes: number[] = []
  const wanted = m.wanted.filter((i) => !m.known[i])
  m.wanted = []
  for (const i of wanted) if (indexes.length < BATCH && !indexes.includes(i)) indexes.push(i)
  let next = from
  while (indexes.length < BATCH && next < m.known.length) {
    if (!m.known[next] && !indexes.includes(next)) indexes.push(next)
    next++
  }
  return { indexes, wanted: wanted.length > 0, from: next }
}

type DocumentState = {
  file: OpenFile | null
  pdf: PDFDocumentProxy | null
  /** One per page; pages not measured yet (while `measuring`) hold an estimate from the measured ones. */
  sizes: PageSize[]
  /** The pages after the first ones are still being measured in the background. */
  measuring: boolean
  status: DocumentStatus
  error: Bilingual | null
  passwordWrong: boolean
  password: string | null
  stamps: Stamp[]
  selectedId: string | null
  generation: number
}

type DocumentOperations = {
  /** `beforeShow` runs just before the document (or the password request) is shown, not after a failure. */
  open: (file: DocumentFile, options?: { beforeShow?: () => void }) => Promise<void>
  unlock: (password: string) => Promise<void>
  close: () => void
  /** Stops the load in progress and returns to the document, page state and stamps from before it. */
  cancelLoad: () => void
  addStamp: (fields: NewStamp) => string
  updateStamp: (id: string, changes: Partial<NewStamp>) => void
  removeStamp: (id: string) => void
  select: (id: string | null) => void
  clearStamps: () => void
  /** Asks the background measurement to measure these pages (indexes) next: the view is about to show them. */
  wantSizes: (indexes: readonly number[]) => void
  /** The open file's bytes exactly as opened (a copy from the rendering library); fails without a document. */
  originalBytes: () => Promise<Uint8Array>
  /** The digest of the open file's bytes, arriving after it opened; kept only while `origin` is still the open file's. */
  recordDigest: (origin: DocumentOrigin, sha256: string) => void
}

export type DocumentStore = DocumentState & DocumentOperations

// Numbers the load requests; a load whose number is no longer the latest leaves no trace.
let loadCounter = 0

// Numbers the user's requests to open, taken before the file is read: a read that finishes after a
// newer request (or a load, or close) is dropped, so the newest request wins however long each read takes.
let requestCounter = 0

/** A request to open: `current()` is false once a newer request, a load or `close` came after it. */
export type OpenTicket = { current: () => boolean }

export function takeOpenTicket(): OpenTicket {
  const mine = ++requestCounter
  return { current: () => mine === requestCounter }
}

type Restorable = Pick<DocumentState, 'file' | 'pdf' | 'sizes' | 'status' | 'error' | 'passwordWrong' | 'password' | 'stamps' | 'selectedId'>

// Where the user was before the loads in progress began; what cancelling returns to. The document
// in it is released only when a load replaces it.
let beforeLoading: Restorable | null = null

// The library's work for the newest load until it ends; stopped as soon as that load is overtaken,
// so a long parse or a document of thousands of pages does not go on in the worker.
let inFlight: PDFDocumentLoadingTask | null = null

// The load of the open file that waits for its password (the library holds the file's only copy),
// from the first request for a password until a password opens it or another file replaces it.
let locked: PdfLoad | null = null

// A password attempt the user cancelled, until it has ended: its outcome decides what waits next.
let cancelledAttempt: Promise<void> | null = null
// The latest load, until it has ended.
let latestLoad: Promise<void> | null = null

function stopInFlight() {
  // A password tried on the waiting load is not stopped: that load holds the file's bytes.
  if (inFlight && inFlight !== locked?.task) inFlight.destroy().catch(() => {})
  inFlight = null
}

function dropLocked() {
  locked?.task.destroy().catch(() => {})
  locked = null
}

/**
 * A password attempt whose result nobody wants any more (the user cancelled it) while the file still
 * waits for its password: the opened document gives its bytes back to a new load that waits again.
 */
async function relock(waiting: PdfLoad, document: PDFDocumentProxy): Promise<void> {
  try {
    const bytes = await document.getData()
    if (locked !== waiting) return
    locked = beginPdfLoad(bytes)
    locked.result.catch(() => {})
  } catch (error) {
    console.warn('open pdf:', error)
  } finally {
    destroyPdf(document)
  }
}

export const useDocument = create<DocumentStore>()((set, get) => {
  /** Shared by open and unlock: `start` begins the library's work (a new load, or a password on the waiting one). */
  async function load(file: OpenFile, password: string | null, start: () => { pending: PdfLoad; result: Promise<PDFDocumentProxy> }, beforeShow?: () => void): Promise<void> {
    const token = ++loadCounter
    requestCounter++
    stopInFlight()
    const state = get()
    const previous = state.pdf
    if (state.status !== 'loading') {
      const { file: f, pdf, sizes, status, error, passwordWrong, password: p, stamps, selectedId } = state
      beforeLoading = { file: f, pdf, sizes, status, error, passwordWrong, password: p, stamps, selectedId }
    }
    set({ file, status: 'loading', error: null, stamps: [], selectedId: null, password, passwordWrong: false })
    let document: PDFDocumentProxy | null = null
    let pending: PdfLoad | null = null
    try {
      const started = start()
      pending = started.pending
      if (token === loadCounter) inFlight = pending.task
      document = await started.result
      // The first pages are measured before the document is shown, the rest while it is shown.
      const count = document.numPages
      const m: Measurement = { document, sizes: new Array(count), known: new Uint8Array(count), left: count, wanted: [] }
      await measureBatch(m, Array.from({ length: Math.min(count, FIRST_MEASURED) }, (_, i) => i))
      if (token !== loadCounter) {
        if (pending === locked) await relock(pending, document)
        else destroyPdf(document)
        return
      }
      // The waiting load became the document.
      if (pending === locked) locked = null
      beforeLoading = null
      inFlight = null
      if (previous !== document) destroyPdf(previous)
      beforeShow?.()
      measurement = m.left > 0 ? m : null
      set({ pdf: document, sizes: withEstimates(m.sizes, m.known), measuring: m.left > 0, status: 'ready', generation: get().generation + 1 })
      if (m.left > 0) void measureInBackground(m)
    } catch (error) {
      const waits = error instanceof PdfPasswordError && pending !== null
      // Loaded but not measured: the new document goes too. A load waiting for a password stays.
      if (document) {
        if (pending === locked) locked = null
        destroyPdf(document)
      } else if (!waits && pending) {
        if (pending === locked) locked = null
        pending.task.destroy().catch(() => {})
      }
      if (token !== loadCounter) {
        // Overtaken by another file or close: its waiting load goes; a cancelled password attempt keeps it.
        if (waits && pending !== locked) pending!.task.destroy().catch(() => {})
        return
      }
      beforeLoading = null
      inFlight = null
      measurement = null
      destroyPdf(previous)
      if (error instanceof PdfPasswordError) {
        if (waits) locked = pending
        beforeShow?.()
        set({ status: 'password', pdf: null, passwordWrong: error.incorrect })
      } else {
        console.warn('open pdf:', error)
        set({ status: 'error', error: describeOpenError(error), pdf: null })
      }
    }
  }

  /**
   * Measures the remaining pages batch after batch, yielding between batches, and publishes the sizes
   * when measurements differ from their estimates (at most every 250 ms, at once for pages the view
   * wants) and at the end. Stops when the document is no longer the one shown.
   */
  async function measureInBackground(m: Measurement): Promise<void> {
    let from = 0
    let dirty = false
    let published = performance.now()
    let estimate = typicalSize(m.sizes, m.known)
    try {
      while (m.left > 0) {
        await new Promise((resolve) => setTimeout(resolve, 0))
        // The pages being drawn go first; pages the view is about to show are measured at once.
        if (!m.wanted.length) await renderQueueFor(m.document).whenPagesIdle()
        if (measurement !== m) return
        const batch = nextBatch(m, from)
        from = batch.from
        const before = batch.indexes.map((i) => get().sizes[i])
        await measureBatch(m, batch.indexes)
        if (measurement !== m) return
        const typical = typicalSize(m.sizes, m.known)
        if (typical?.width !== estimate?.width || typical?.height !== estimate?.height) dirty = true
        estimate = typical
        if (batch.indexes.some((i, k) => m.sizes[i].width !== before[k]?.width || m.sizes[i].height !== before[k]?.height)) dirty = true
        const now = performance.now()
        if (m.left === 0 || (dirty && (batch.wanted || now - published > PUBLISH_EVERY_MS))) {
          set(m.left === 0 ? { sizes: [...m.sizes], measuring: false } : { sizes: withEstimates(m.sizes, m.known) })
          dirty = false
          published = now
        }
      }
    } catch (error) {
      // A page the library cannot read keeps its estimate; its render reports the failure.
      if (measurement !== m) return
      console.warn('open pdf:', error)
      set({ sizes: withEstimates(m.sizes, m.known), measuring: false })
    } finally {
      if (measurement === m) measurement = null
    }
  }

  return {
    file: null,
    pdf: null,
    sizes: [],
    measuring: false,
    status: 'idle',
    error: null,
    passwordWrong: false,
    password: null,
    stamps: [],
    selectedId: null,
    generation: 0,

    open: (file, options) => {
      dropLocked()
      // The store keeps the file without its bytes, which go to the library; its origin stays the
      // caller's object, so a flow can tell whether its file is still the one shown.
      const done = load({ name: file.name, origin: file.origin, ...(file.sha256 ? { sha256: file.sha256 } : {}) }, null, () => {
        const pending = beginPdfLoad(file.bytes)
        return { pending, result: pending.result }
      }, options?.beforeShow)
      latestLoad = done
      return done
    },

    unlock: async (password) => {
      if (cancelledAttempt) await cancelledAttempt
      const { file } = get()
      if (!file || get().status !== 'password') return
      const waiting = locked
      if (!waiting) {
        // Only if the library failed while giving the bytes back after a cancelled attempt.
        set({ status: 'error', error: openTexts.failed, pdf: null })
        return
      }
      const done = load(file, password, () => ({ pending: waiting, result: waiting.retry(password) }))
      latestLoad = done
      await done
    },

    close: () => {
      measurement = null
      loadCounter++
      requestCounter++
      dropLocked()
      stopInFlight()
      beforeLoading = null
      destroyPdf(get().pdf)
      set({ file: null, pdf: null, sizes: [], measuring: false, status: 'idle', error: null, passwordWrong: false, password: null, stamps: [], selectedId: null })
    },

    cancelLoad: () => {
      if (get().status !== 'loading' || !beforeLoading) return
      if (inFlight && inFlight === locked?.task) {
        const attempt = latestLoad
        cancelledAttempt = attempt
        void attempt?.finally(() => {
          if (cancelledAttempt === attempt) cancelledAttempt = null
        })
      }
      loadCounter++
      requestCounter++
      stopInFlight()
      const restored = beforeLoading
      beforeLoading = null
      set(restored)
    },

    addStamp: (fields) => {
      const id = makeId('stm_')
      set((s) => ({ stamps: [...s.stamps, { ...fields, id }], selectedId: id }))
      return id
    },

    updateStamp: (id, changes) => {
      if (!get().stamps.some((stamp) => stamp.id === id)) return
      set((s) => ({ stamps: s.stamps.map((stamp) => (stamp.id === id ? { ...stamp, ...changes, id } : stamp)) }))
    },

    removeStamp: (id) => {
      if (!get().stamps.some((stamp) => stamp.id === id)) return
      set((s) => ({ stamps: s.stamps.filter((stamp) => stamp.id !== id), selectedId: s.selectedId === id ? null : s.selectedId }))
    },

    // The selection is always a stamp of the list, or nothing.
    select: (id) => set((s) => ({ selectedId: id !== null && s.stamps.some((stamp) => stamp.id === id) ? id : null })),

    clearStamps: () => set({ stamps: [], selectedId: null }),

    wantSizes: (indexes) => {
      if (measurement && measurement.document === get().pdf) measurement.wanted = indexes.filter((i) => !measurement!.known[i])
    },

    originalBytes: async () => {
      const { file, pdf } = get()
      if (!file || !pdf) throw new Error('no document')
      return pdf.getData()
    },

    recordDigest: (origin, sha256) => {
      const { file } = get()
      if (file?.origin === origin) set({ file: { ...file, sha256 } })
    },
  }
})
