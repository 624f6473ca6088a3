// PDF.js set-up: the worker and every resource come from the app's own assets, never the network.
// Stream iteration first: PDF.js reads text content with `for await`, which WebKitGTK lacks.
import './streamIteration'
import { getDocument, GlobalWorkerOptions, PDFWorker, type PDFDocumentLoadingTask } from 'pdfjs-dist'
import workerUrl from './pdfWorker?worker&url'

export type { PDFDocumentProxy, PDFPageProxy, PageViewport } from 'pdfjs-dist'

GlobalWorkerOptions.workerSrc = workerUrl

/** Where PDF.js finds its character maps, standard fonts, image decoders and colour profiles. */
export const pdfjsResources = {
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  wasmUrl: '/pdfjs/wasm/',
  iccUrl: '/pdfjs/iccs/',
} as const

// One worker thread serves every document: starting a worker per load costs more than parsing a
// small file. Releasing a document frees its state in the worker; the thread stays for the next.
let sharedWorker: PDFWorker | null = null

function worker(): PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker()
  return sharedWorker
}

/** Starts loading a document. PDF.js takes over the buffer it is given, so it gets a copy. */
export function startPdfLoad(bytes: Uint8Array, password?: string): PDFDocumentLoadingTask {
  return getDocument({
    data: bytes.slice(),
    password,
    ...pdfjsResources,
    worker: worker(),
  })
}
