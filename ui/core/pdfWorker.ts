// PDF.js's worker, with what this engine lacks installed first (its image decompression iterates
// DecompressionStream's output with `for await`). Importing the worker module starts it.
import './streamIteration'
import 'pdfjs-dist/build/pdf.worker.min.mjs'
