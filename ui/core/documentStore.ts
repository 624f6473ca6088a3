// The open document: its file, the PDF.js document, page sizes, load status and the unsaved stamps.
import { create } from 'zustand'
import { PasswordResponses } from 'pdfjs-dist'
import type { NewStamp, Stamp } from '../signing/stamp'
import type { Bilingual } from './lang'
import { startPdfLoad, type PDFDocumentProxy } from './pdfjs'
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

/** Opens a document from bytes (which stay untouched) with an optional password. */
export async function loadPdf(bytes: Uint8Array, password?: string | null): Promise<PDFDocumentProxy> {
  const task = startPdfLoad(bytes, password ?? undefined)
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

/** Page sizes at scale 1 with each page's rotation, fetched 16 pages at a time. */
export async function measurePages(document: Pick<PDFDocumentProxy, 'numPages' | 'getPage'>): Promise<PageSize[]> {
  const sizes: PageSize[] = new Array(document.numPages)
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
  open: (file: DocumentFile) => Promise<void>
  unlock: (password: string) => Promise<void>
  close: () => void
  addStamp: (fields: NewStamp) => string
  updateStamp: (id: string, changes: Partial<NewStamp>) => void
  removeStamp: (id: string) => void
  select: (id: string | null) => void
  clearStamps: () => void
}

export type DocumentStore = DocumentState & DocumentOperations

// Numbers the load requests; a load whose number is no longer the latest leaves no trace.
let loadCounter = 0

export const useDocument = create<DocumentStore>()((set, get) => {
  async function load(file: DocumentFile, password: string | null): Promise<void> {
    const token = ++loadCounter
    const previous = get().pdf
    set({ file, status: 'loading', error: null, stamps: [], selectedId: null, password, passwordWrong: false })
    let document: PDFDocumentProxy | null = null
    try {
      document = await loadPdf(file.bytes, password)
      const sizes = await measurePages(document)
      if (token !== loadCounter) {
        destroyPdf(document)
        return
      }
      if (previous !== document) destroyPdf(previous)
      set({ pdf: document, sizes, status: 'ready', generation: get().generation + 1 })
    } catch (error) {
      // Loaded but not measured: the new document goes too.
      destroyPdf(document)
      if (token !== loadCounter) return
      destroyPdf(previous)
      if (error instanceof PdfPasswordError) {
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

    open: (file) => load(file, null),

    unlock: async (password) => {
      const { file } = get()
      if (file) await load(file, password)
    },

    close: () => {
      loadCounter++
      destroyPdf(get().pdf)
      set({ file: null, pdf: null, sizes: [], status: 'idle', error: null, passwordWrong: false, password: null, stamps: [], selectedId: null })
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
