// PDF.js's worker, with what this engine lacks installed first (its image decompression iterates
// DecompressionStream's output with `for await`) and its pictures built on CPU canvases, like the page
// they are drawn on. Importing the worker module starts it.
import './streamIteration'
import './cpuOffscreenCanvas'
import 'pdfjs-dist/build/pdf.worker.min.mjs'
