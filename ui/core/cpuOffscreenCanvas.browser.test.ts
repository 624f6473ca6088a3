import { PDFDocument, PDFName, concatTransformationMatrix, drawObject, popGraphicsState, pushGraphicsState } from '@cantoo/pdf-lib'
import { describe, expect, it } from 'vitest'
import ContextWorker from '../tests/harness/offscreenContextWorker?worker'
import { startPdfLoad } from './pdfjs'

describe('the rendering worker builds pictures on CPU canvases', { timeout: 120_000 }, () => {
  it('asks the engine for CPU 2D canvases in a worker unless told otherwise', async () => {
    const worker = new ContextWorker()
    const answer = new Promise<{ asked: unknown[]; made: boolean[] }>((resolve, reject) => {
      worker.onmessage = (event) => resolve(event.data)
      worker.onerror = (event) => reject(new Error(event.message))
    })
    worker.postMessage([undefined, { alpha: false }, { willReadFrequently: false }])
    const { asked, made } = await answer
    worker.terminate()
    expect(asked).toEqual([{ willReadFrequently: true }, { alpha: false, willReadFrequently: true }, { willReadFrequently: false }])
    expect(made).toEqual([true, true, true])
  })

  it('draws a page picture exactly through the app’s worker', async () => {
    // A 40 × 20 picture, red on the left and blue on the right, filling a 100 × 50 page.
    const doc = await PDFDocument.create()
    const pixels = new Uint8Array(40 * 20 * 3)
    for (let i = 0; i < 40 * 20; i++) pixels.set(i % 40 < 20 ? [255, 0, 0] : [0, 0, 255], i * 3)
    const image = doc.context.register(doc.context.stream(pixels, { Type: 'XObject', Subtype: 'Image', Width: 40, Height: 20, ColorSpace: 'DeviceRGB', BitsPerComponent: 8 }))
    const page = doc.addPage([100, 50])
    page.node.setXObject(PDFName.of('Im0'), image)
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(100, 0, 0, 50, 0, 0), drawObject('Im0'), popGraphicsState())
    const task = startPdfLoad(await doc.save({ useObjectStreams: false }))
    try {
      const pdf = await task.promise
      const first = await pdf.getPage(1)
      const canvas = document.createElement('canvas')
      canvas.width = 200
      canvas.height = 100
      await first.render({ canvas, viewport: first.getViewport({ scale: 2 }) }).promise
      const context = canvas.getContext('2d')!
      const at = (x: number, y: number) => Array.from(context.getImageData(x, y, 1, 1).data)
      expect(at(40, 50)).toEqual([255, 0, 0, 255])
      expect(at(160, 50)).toEqual([0, 0, 255, 255])
    } finally {
      await task.destroy()
    }
  })
})
