// PDF.js's worker, with what this engine lacks installed first (its image decompression iterates
// DecompressionStream's output with `for await`) and its pictures built on CPU canvases, like the page
// they are drawn on; the worker itself comes with the app's image limit applied to every size it
// decodes a picture at (core/pdfjsWorkerLimits.ts). Importing the worker module starts it.
import './streamIteration'
import './cpuOffscreenCanvas'
import 'virtual:pdfjs-worker'
