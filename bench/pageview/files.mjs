// The documents both page-view benchmarks open (Chromium and WebKitGTK), generated with pdf-lib from the
// interface's own packages: a long text document and a picture document of about 100 MB.
import { createRequire } from 'node:module'
import { join, resolve } from 'node:path'

const ui = resolve(import.meta.dirname, '../../ui')
const require = createRequire(join(ui, 'package.json'))
const { PDFDocument, PDFName, StandardFonts, rgb, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = require('@cantoo/pdf-lib')

/**
 * `pages` letter pages of text (a heading, 30 lines, a rule, a page number), every 50th landscape;
 * `lastLine`, when given, is written once more, on the last page only.
 */
export async function makeTextPdf(pages, { lastLine } = {}) {
  const doc = await PDFDocument.create()
  const font = await doc.embedFont(StandardFonts.Helvetica)
  const bold = await doc.embedFont(StandardFonts.HelveticaBold)
  const line = 'The parties agree to the terms below; each clause applies from the date of signing onwards.'
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage(n % 50 === 0 ? [792, 612] : [612, 792])
    const h = page.getHeight()
    page.drawText(`Section ${n}`, { x: 60, y: h - 80, size: 22, font: bold })
    for (let i = 0; i < 30; i++) page.drawText(`${i + 1}. ${line}`, { x: 60, y: h - 120 - i * 18, size: 10, font, color: rgb(0.1, 0.1, 0.15) })
    page.drawRectangle({ x: 60, y: 50, width: 200, height: 1, color: rgb(0, 0, 0) })
    page.drawText(`Page ${n} of ${pages}`, { x: page.getWidth() - 160, y: 40, size: 9, font })
    if (lastLine && n === pages) page.drawText(lastLine, { x: 60, y: 100, size: 12, font })
  }
  return Buffer.from(await doc.save())
}

/** 17 A4 pages, each with an uncompressed 1700 × 1200 RGB picture: about 100 MB. */
export async function makeImagePdf() {
  const doc = await PDFDocument.create()
  const width = 1700
  const height = 1200
  for (let p = 0; p < 17; p++) {
    const pixels = Buffer.alloc(width * height * 3)
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + p * 31 + (i >>> 11)) & 0xff
    const image = doc.context.stream(pixels, { Type: 'XObject', Subtype: 'Image', Width: width, Height: height, ColorSpace: 'DeviceRGB', BitsPerComponent: 8 })
    const ref = doc.context.register(image)
    const page = doc.addPage([595, 842])
    page.node.setXObject(PDFName.of('Im0'), ref)
    page.pushOperators(pushGraphicsState(), concatTransformationMatrix(555, 0, 0, 392, 20, 400), drawObject('Im0'), popGraphicsState())
  }
  return Buffer.from(await doc.save({ useObjectStreams: false }))
}
