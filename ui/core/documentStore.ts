// The open document: its file, the PDF.js document, page sizes, load status and the unsaved stamps.
import { create } from 'zustand'
import { PasswordResponses } from 'pdfjs-dist'
import type { NewStamp, Stamp } from './placedItems'
import type { Bilingual } from './lang'
import { startPdfLoad, type PDFDocumentLoadingTask, type PDFDocumentProxy } from './pdfjs'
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

export type DocumentFile = { name: string; bytes: Uint8Array; origin: DocumentOrigin }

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

/** Opens a document from bytes (which stay untouched) with an optional password. */
export async function loadPdf(
  bytes: Uint8Array,
  password?: string | null,
  started?: (task: PDFDocumentLoadingTask) => void,
): Promise<PDFDocumentProxy> {
  if (!hasPdfHeader(bytes)) throw new NotPdfError()
  const task = startPdfLoad(bytes, password ?? undefined)
  started?.(task)
  try {
    return await task.promise
  } catch (error) {
    // A refused load still holds a worker.
    task.destroy().catch(() => {})
    if (errorName(error) === 'PasswordException') {
      throw new PdfPasswordError((error as { code?: number }).code === PasswordResponses.INCORRECT_PASSWORD)
    }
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

type DocumentState = {
  file: DocumentFile | null
  pdf: PDFDocumentProxy | null
  sizes: PageSize[]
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

function stopInFlight() {
  inFlight?.destroy().catch(() => {})
  inFlight = null
}

export const useDocument = create<DocumentStore>()((set, get) => {
  async function load(file: DocumentFile, password: string | null, beforeShow?: () => void): Promise<void> {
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
    try {
      document = await loadPdf(file.bytes, password, (task) => {
        if (token === loadCounter) inFlight = task
      })
      const sizes = await measurePages(document)
      if (token !== loadCounter) {
        destroyPdf(document)
        return
      }
      beforeLoading = null
      inFlight = null
      if (previous !== document) destroyPdf(previous)
      beforeShow?.()
      set({ pdf: document, sizes, status: 'ready', generation: get().generation + 1 })
    } catch (error) {
      // Loaded but not measured: the new document goes too.
      destroyPdf(document)
      if (token !== loadCounter) return
      beforeLoading = null
      inFlight = null
      destroyPdf(previous)
      if (error instanceof PdfPasswordError) {
        beforeShow?.()
        set({ status: 'password', pdf: null, passwordWrong: error.incorrect })
      } else {
        console.warn('open pdf:', error)
        set({ status: 'error', error: describeOpenError(error), pdf: null })
      }
    }
  }

  return {
    file: null,
    pdf: null,
    sizes: [],
    status: 'idle',
    error: null,
    passwordWrong: false,
    password: null,
    stamps: [],
    selectedId: null,
    generation: 0,

    open: (file, options) => load(file, null, options?.beforeShow),

    unlock: async (password) => {
      const { file } = get()
      if (file) await load(file, password)
    },

    close: () => {
      loadCounter++
      requestCounter++
      stopInFlight()
      beforeLoading = null
      destroyPdf(get().pdf)
      set({ file: null, pdf: null, sizes: [], status: 'idle', error: null, passwordWrong: false, password: null, stamps: [], selectedId: null })
    },

    cancelLoad: () => {
      if (get().status !== 'loading' || !beforeLoading) return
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
  }
})
