// PDF.js set-up: the worker and every resource come from the app's own assets, never the network.
// Stream iteration first: PDF.js reads text content with `for await`, which WebKitGTK lacks.
import './streamIteration'
import { getDocument, GlobalWorkerOptions, PDFWorker, type PDFDocumentLoadingTask } from 'pdfjs-dist'
import { MAX_IMAGE_PIXELS } from './imageLimits'
import workerUrl from './pdfWorker?worker&url'

export type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, PageViewport } from 'pdfjs-dist'

GlobalWorkerOptions.workerSrc = workerUrl

/** Where PDF.js finds its character maps, standard fonts, image decoders and colour profiles. */
export const pdfjsResources = {
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  wasmUrl: '/pdfjs/wasm/',
  iccUrl: '/pdfjs/iccs/',
} as const

// One worker thread serves every document. Each document's state in it is released with the
// document (its loading task's `destroy`); the thread itself outlives the last document by a quiet
// minute, so that closing a file and opening one again does not start a thread and load the
// library's worker code again (seconds on a busy machine). An idle worker keeps what the closed
// documents left on its heap until it next works, so after that minute without documents the
// thread ends and its whole heap goes with it.
export const WORKER_IDLE_MS = 60_000

let sharedWorker: PDFWorker | null = null
let documentsInWorker = 0
let idleTimer: ReturnType<typeof setTimeout> | null = null

function worker(): PDFWorker {
  if (idleTimer !== null) {
    clearTimeout(idleTimer)
    idleTimer = null
  }
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker()
  return sharedWorker
}

function endIdleWorker(): void {
  idleTimer = null
  if (documentsInWorker > 0 || !sharedWorker) return
  sharedWorker.destroy()
  sharedWorker = null
}

/** Whether the worker thread is running; for tests of its lifetime. */
export function workerRunning(): boolean {
  return sharedWorker !== null && !sharedWorker.destroyed
}

function retainWorker(task: PDFDocumentLoadingTask): void {
  documentsInWorker++
  const destroy = task.destroy.bind(task)
  let released = false
  task.destroy = async () => {
    try {
      await destroy()
    } finally {
      if (!released) {
        released = true
        if (--documentsInWorker === 0 && sharedWorker && idleTimer === null) {
          idleTimer = setTimeout(endIdleWorker, WORKER_IDLE_MS)
        }
      }
    }
  }
}

/**
 * Limits that keep a hostile file from taking the machine: an image of more than 8192 × 8192 pixels
 * (twice an A4 page scanned at 600 dpi) is not drawn (counted also at the size of its mask and of its
 * JPEG data, see pdfjsWorkerLimits.ts), pictures past 4096 × 4096 are scaled down in the worker rather
 * than kept at full size, and the library never compiles code from a file.
 */
export const pdfjsLimits = {
  maxImageSize: MAX_IMAGE_PIXELS,
  canvasMaxAreaInBytes: 4096 * 4096 * 4,
  isEvalSupported: false,
} as const

/**
 * The bytes as a buffer PDF.js can take over. Their own buffer moves (and is unusable here
 * afterwards) when it holds just them; otherwise, or when the engine will not move it (WebKit pins
 * a buffer that native code has filled, as the desktop file channel's are), a copy goes and the
 * original is left to the garbage collector once its holder lets go.
 */
function movable(bytes: Uint8Array): Uint8Array {
  if (bytes.byteOffset !== 0 || bytes.byteLength !== bytes.buffer.byteLength || !(bytes.buffer instanceof ArrayBuffer)) return bytes.slice()
  try {
    return new Uint8Array(structuredClone(bytes.buffer, { transfer: [bytes.buffer] }))
  } catch {
    return bytes.slice()
  }
}

/**
 * Starts loading a document. PDF.js takes the bytes over (moved to its worker): the document is
 * held once, and `getData()` gives a copy back.
 */
export function startPdfLoad(bytes: Uint8Array, password?: string): PDFDocumentLoadingTask {
  const task = getDocument({
    data: movable(bytes),
    password,
    ...pdfjsResources,
    ...pdfjsLimits,
    worker: worker(),
  })
  retainWorker(task)
  return task
}
