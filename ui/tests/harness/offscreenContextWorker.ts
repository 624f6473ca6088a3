// A worker set up like the rendering worker: answers what the engine's 2D contexts were asked with
// (recorded under the install) for the options it is sent, and whether each context was made.
const asked: unknown[] = []
const engine = OffscreenCanvas.prototype.getContext as (this: OffscreenCanvas, type: string, options?: unknown) => unknown
OffscreenCanvas.prototype.getContext = function (this: OffscreenCanvas, type: string, options?: unknown) {
  asked.push(options)
  return engine.call(this, type, options)
} as typeof OffscreenCanvas.prototype.getContext
// Installed after the recorder; a message that comes meanwhile waits for it.
const installed = import('../../core/cpuOffscreenCanvas')

onmessage = async (event: MessageEvent<(CanvasRenderingContext2DSettings | undefined)[]>) => {
  await installed
  asked.length = 0
  const made = event.data.map((options) => new OffscreenCanvas(4, 4).getContext('2d', options) !== null)
  postMessage({ asked, made })
}
