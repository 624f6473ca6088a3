// PDF.js set-up: the worker and every resource come from the app's own assets, never the network.
// Stream iteration first: PDF.js reads text content with `for await`, which WebKitGTK lacks.
import './streamIteration'
import { getDocument, GlobalWorkerOptions, PDFWorker, type PDFDocumentLoadingTask } from 'pdfjs-dist'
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

// One worker thread serves every document while any is loaded: starting a worker per load costs
// more than parsing a small file. When the last document is released the thread ends too, since an
// idle worker would keep what the released documents left on its heap until it next works.
// Measured in WebKitGTK, 30 opens and closes of a 48 MB file, both ways at once: ending the thread
// costs about 3 MB per start that the web view keeps, and one thread for the life of the app ends
// higher still (524 MB against 455 MB), as its heap keeps growing with every document.
let sharedWorker: PDFWorker | null = null
let documentsInWorker = 0

function worker(): PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker()
  return sharedWorker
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
        if (--documentsInWorker === 0 && sharedWorker) {
          sharedWorker.destroy()
          sharedWorker = null
        }
      }
    }
  }
}

/**
 * Limits that keep a hostile file from taking the machine: an image of more than 8192 × 8192 pixels
 * (twice an A4 page scanned at 600 dpi) is not drawn, pictures past 4096 × 4096 are scaled down in
 * the worker rather than kept at full size, and the library never compiles code from a file.
 */
export const pdfjsLimits = {
  maxImageSize: 8192 * 8192,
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
