// PDF.js turns each picture of a page into a bitmap on an OffscreenCanvas in its worker, and the page
// is then drawn on a canvas of the main thread that it asks to be a CPU canvas (`willReadFrequently`,
// as `enableHWA` is off). The worker's canvases ask for nothing, so an engine may put them on the GPU:
// WebKitGTK does, and every picture then goes up to the GPU (software GL without one) and is read back
// for the page's CPU canvas, several times slower than the copy it replaces. Asking the worker's 2D
// canvases for the CPU as well keeps the whole path in memory.

type Prototype = { getContext: (type: string, options?: unknown) => unknown }

const installed = new WeakSet<object>()

/**
 * Makes a 2D context that asks nothing about reading back a CPU one (`willReadFrequently: true`);
 * other kinds, and a context that states its own choice, are left as asked. Answers whether it
 * installed (once per prototype).
 */
export function installCpuOffscreenCanvas(prototype: Prototype | undefined = globalThis.OffscreenCanvas?.prototype as Prototype | undefined): boolean {
  if (!prototype || installed.has(prototype)) return false
  const getContext = prototype.getContext
  prototype.getContext = function (this: unknown, type: string, options?: unknown) {
    if (type === '2d') {
      const given = options !== null && typeof options === 'object' ? (options as { willReadFrequently?: unknown }) : null
      if (given?.willReadFrequently === undefined) options = { ...given, willReadFrequently: true }
    }
    return getContext.call(this, type, options)
  }
  installed.add(prototype)
  return true
}

installCpuOffscreenCanvas()
