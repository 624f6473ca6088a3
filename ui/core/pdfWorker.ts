// PDF.js's worker, without the engine's DecompressionStream where it leaks (core/workerInflate.ts:
// PDF.js then inflates with its own code, so no stream of this engine, which lacks async iteration, is
// iterated here), with its pictures built on CPU canvases, like the page they are drawn on, and with
// the app's image limit applied to every size it decodes a picture at (core/pdfjsWorkerLimits.ts).
// Importing the worker module starts it.
import './workerInflate'
import './cpuOffscreenCanvas'
import 'virtual:pdfjs-worker'
