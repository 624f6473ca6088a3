import '../core/theme.css'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { commands } from 'vitest/browser'
import { PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, PDFRef, StandardFonts, concatTransformationMatrix, degrees, rgb } from '@cantoo/pdf-lib'
import { GlobalWorkerOptions, getDocument, type PDFDocumentLoadingTask, type PageViewport } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'
import { useDocument } from '../core/documentStore'
import type { Stamp } from './stamp'
import { buildSigned, buildSignedDocument, signedBytes, toPdfPoint, type SigningSource } from './signedExport'

GlobalWorkerOptions.workerSrc = workerUrl

// ---- fixtures ------------------------------------------------------------------------------

const creationDate = new Date(Date.UTC(2001, 1, 3, 4, 5, 6))

type PageSpec = { size: [number, number]; rotate?: number; mediaBox?: number[]; cropBox?: number[]; userUnit?: number }

const variedPages: PageSpec[] = [
  { size: [612, 792] },
  { size: [612, 792], rotate: 90 },
  { size: [612, 792], rotate: 180 },
  { size: [612, 792], rotate: 270 },
  { size: [612, 792], rotate: 90, mediaBox: [100, 200, 712, 992], cropBox: [150, 250, 550, 750] },
  { size: [300, 400], mediaBox: [50, 50, 350, 450], userUnit: 2 },
]

/** A document with classic cross-reference tables; every page's content leaves its CTM changed. */
async function fixture(pages: PageSpec[] = variedPages): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false })
  doc.setTitle('Lease')
  doc.setCreator('Fixture maker')
  doc.setProducer('Fixture producer')
  doc.setCreationDate(creationDate)
  doc.setModificationDate(creationDate)
  for (const spec of pages) {
    const page = doc.addPage(spec.size)
    if (spec.mediaBox) page.node.set(PDFName.of('MediaBox'), doc.context.obj(spec.mediaBox))
    if (spec.cropBox) page.node.set(PDFName.of('CropBox'), doc.context.obj(spec.cropBox))
    if (spec.userUnit) page.node.set(PDFName.of('UserUnit'), PDFNumber.of(spec.userUnit))
    if (spec.rotate) page.setRotation(degrees(spec.rotate))
    const [x0, y0] = spec.mediaBox ?? [0, 0]
    page.drawRectangle({ x: x0 + 2, y: y0 + 2, width: 6, height: 6, color: rgb(0.5, 0.5, 0.5) })
    // Content that never restores its graphics state must not move what is drawn after it.
    page.pushOperators(concatTransformationMatrix(0.5, 0, 0, 0.5, 30, 40))
  }
  return doc.save({ useObjectStreams: false })
}

/**
 * Eight pages three levels below the root of the page tree: the size comes from the root, the
 * fonts from shared resources on each middle node, and the second middle node turns its pages by
 * 90°, so that the drawn pages hold none of these themselves.
 */
async function deepTreeFixture(): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false })
  const font = await doc.embedFont(StandardFonts.Helvetica)
  const { context } = doc
  const rootRef = doc.catalog.get(PDFName.of('Pages')) as PDFRef
  const root = context.lookup(rootRef, PDFDict)
  root.set(PDFName.of('MediaBox'), context.obj([0, 0, 400, 500]))
  let page = 0
  const node = (parent: PDFRef, level: number, attributes: Record<string, unknown> = {}): PDFRef => {
    const ref = context.nextRef()
    if (level === 3) {
      page += 1
      const drawing = `0.5 g 10 10 40 40 re f BT /F1 18 Tf 60 20 Td (Page ${page}) Tj ET`
      context.assign(ref, context.obj({ Type: 'Page', Parent: parent, Contents: context.register(context.stream(drawing)) }))
    } else {
      const kids = [node(ref, level + 1), node(ref, level + 1)]
      const count = 2 ** (3 - level)
      context.assign(ref, context.obj({ Type: 'Pages', Parent: parent, Kids: kids, Count: count, ...(attributes as object) }))
    }
    return ref
  }
  const shared = (name: string) => context.register(context.obj({ Font: { F1: font.ref }, ProcSet: [name] }))
  const middle = [node(rootRef, 1, { Resources: shared('PDF') }), node(rootRef, 1, { Resources: shared('Text'), Rotate: 90 })]
  root.set(PDFName.of('Kids'), context.obj(middle))
  root.set(PDFName.of('Count'), PDFNumber.of(8))
  return doc.save({ useObjectStreams: false, addDefaultPage: false })
}

/** Appends a revision that changes page 1's rotation, the way editors save in place. */
async function withIncrementalUpdate(bytes: Uint8Array, rotate: number): Promise<Uint8Array> {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false })
  const page = doc.getPage(0)
  page.setRotation(degrees(rotate))
  const text = new TextDecoder('latin1').decode(bytes)
  const previous = Number(/startxref\s+(\d+)\s+%%EOF\s*$/.exec(text)![1])
  const { objectNumber, generationNumber } = page.ref
  const body = `\n${objectNumber} ${generationNumber} obj\n${page.node.toString()}\nendobj\n`
  const objectOffset = bytes.length + 1
  const xrefOffset = bytes.length + body.length
  const trailer = doc.context.trailerInfo
  const tail = `xref\n0 1\n0000000000 65535 f \n${objectNumber} 1\n${String(objectOffset).padStart(10, '0')} ${String(generationNumber).padStart(5, '0')} n \n` +
    `trailer\n<< /Size ${doc.context.largestObjectNumber + 1} /Root ${trailer.Root}${trailer.Info ? ` /Info ${trailer.Info}` : ''} /Prev ${previous} >>\nstartxref\n${xrefOffset}\n%%EOF\n`
  const update = new TextEncoder().encode(body + tail)
  const result = new Uint8Array(bytes.length + update.length)
  result.set(bytes)
  result.set(update, bytes.length)
  return result
}

function toBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (ch) => ch.charCodeAt(0))

/** A 200 × 100 picture: red, blue / green, transparent; shows position, orientation and transparency at once. */
function quadrants(): string {
  const canvas = document.createElement('canvas')
  canvas.width = 200
  canvas.height = 100
  const context = canvas.getContext('2d')!
  context.fillStyle = '#f00'
  context.fillRect(0, 0, 100, 50)
  context.fillStyle = '#00f'
  context.fillRect(100, 0, 100, 50)
  context.fillStyle = '#0f0'
  context.fillRect(0, 50, 100, 50)
  return canvas.toDataURL('image/png')
}
const picture = quadrants()

// ---- opening with the rendering library ------------------------------------------------------

const tasks: PDFDocumentLoadingTask[] = []
afterEach(async () => {
  await Promise.all(tasks.splice(0).map((task) => task.destroy()))
  useDocument.getState().close()
})

async function openPdf(bytes: Uint8Array, password?: string) {
  const task = getDocument({ data: bytes.slice(), password })
  tasks.push(task)
  const pdf = await task.promise
  const views: PageViewport[] = []
  for (let n = 1; n <= pdf.numPages; n++) views.push((await pdf.getPage(n)).getViewport({ scale: 1 }))
  return { pdf, views }
}

// ---- reading the result back with poppler ------------------------------------------------------

type Rgb = [number, number, number]
const colours: Record<string, Rgb> = { red: [255, 0, 0], blue: [0, 0, 255], green: [0, 255, 0], paper: [255, 255, 255] }

async function renderPage(bytes: Uint8Array, page: number, dpi = 144): Promise<ImageData> {
  const png = fromBase64(await commands.renderPdfPage(toBase64(bytes), page, dpi))
  const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }))
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
  const context = canvas.getContext('2d')!
  context.drawImage(bitmap, 0, 0)
  return context.getImageData(0, 0, bitmap.width, bitmap.height)
}

/** The colour a reader shows at page-unit point (u, v) of a page displayed W × H units. */
function colourAt(image: ImageData, view: { width: number; height: number }, u: number, v: number): Rgb {
  const x = Math.floor((u / view.width) * image.width)
  const y = Math.floor((v / view.height) * image.height)
  const i = (y * image.width + x) * 4
  return [image.data[i], image.data[i + 1], image.data[i + 2]]
}

function nameOf(colour: Rgb): string {
  const near = Object.entries(colours).find(([, c]) => c.every((channel, i) => Math.abs(channel - colour[i]) < 60))
  return near ? near[0] : `rgb(${colour.join(', ')})`
}

/** What a reader shows in the four quarters of each stamp's box and just outside its four edges. */
async function shown(bytes: Uint8Array, stamps: readonly Stamp[], views: readonly { width: number; height: number }[]) {
  const seen: Record<string, string[]> = {}
  for (const stamp of stamps) {
    const image = await renderPage(bytes, stamp.page)
    const view = views[stamp.page - 1]
    const { x, y, width: w, height: h } = stamp
    const at = (u: number, v: number) => nameOf(colourAt(image, view, u, v))
    seen[`page ${stamp.page}`] = [
      at(x + w / 4, y + h / 4), at(x + (3 * w) / 4, y + h / 4), at(x + w / 4, y + (3 * h) / 4), at(x + (3 * w) / 4, y + (3 * h) / 4),
      at(x - 3, y + h / 2), at(x + w + 3, y + h / 2), at(x + w / 2, y - 3), at(x + w / 2, y + h + 3),
    ]
  }
  return seen
}

const asExpected = (stamps: readonly Stamp[]) =>
  Object.fromEntries(stamps.map((stamp) => [`page ${stamp.page}`, ['red', 'blue', 'green', 'paper', 'paper', 'paper', 'paper', 'paper']]))

/** One signature per page, away from the centre so that a mirrored or turned box would show. */
function stampsFor(views: readonly { width: number; height: number }[]): Stamp[] {
  return views.map((view, index) => ({
    id: `stm_${index}`, page: index + 1, kind: 'signature', image: picture, ratio: 2,
    x: Math.round(view.width * 0.15), y: Math.round(view.height * 0.25), width: 120, height: 60,
  }))
}

/**
 * The signed copy is an update appended to the source (`update`) or the file written whole, and
 * either way shows exactly what the copy written whole shows, passes qpdf's check and opens in PDF.js.
 */
async function expectSameAsWhole(source: SigningSource, update: boolean) {
  const built = await buildSigned(source)
  const whole = await buildSigned({ ...source, whole: true })
  if (whole.kind !== 'whole') throw new Error(`not written whole: ${whole.kind}`)
  expect(built.kind).toBe(update ? 'update' : 'whole')
  if (built.kind === 'update') {
    // Handed over in two parts: the caller's own source, untouched, and what follows it.
    expect(built.source).toBe(source.bytes)
    expect(built.update.length).toBeLessThan(whole.bytes.length)
  }
  const signed = { bytes: signedBytes(built) }
  if (update) expect(signed.bytes.subarray(0, source.bytes.length)).toEqual(source.bytes)
  const check = await commands.qpdfCheck(toBase64(signed.bytes))
  expect(check.output).toMatch(/No syntax or stream encoding errors found/)
  expect(check.output).not.toMatch(/WARNING/)
  expect(check.status).toBe(0)
  const task = getDocument({ data: signed.bytes.slice() })
  tasks.push(task)
  const pages = (await task.promise).numPages
  const difference = await commands.renderingDifference(toBase64(signed.bytes), toBase64(whole.bytes), 72)
  expect(difference).toEqual(Array.from({ length: pages }, () => 0))
  return signed.bytes
}

// ---- the tests -------------------------------------------------------------------------------

// Each case renders every page of two copies with poppler: slow on a busy machine.
describe('a signed copy shows every stamp where the user saw it, upright, with transparency', { timeout: 90_000 }, () => {
  const latin1 = (bytes: Uint8Array) => new TextDecoder('latin1').decode(bytes)
  it.each([
    ['rotated, offset, cropped and user-unit pages', (bytes: Uint8Array) => Promise.resolve(bytes), 0, /^(?![\s\S]*\/ObjStm)/],
    ['object streams and a cross-reference stream', (bytes: Uint8Array) => commands.qpdf(toBase64(bytes), ['--object-streams=generate']).then(fromBase64), 0, /\/Type\s*\/XRef/],
    ['an incremental update that turns page 1', (bytes: Uint8Array) => withIncrementalUpdate(bytes, 90), 90, /\/Prev \d+/],
    ['a linearised file', (bytes: Uint8Array) => commands.qpdf(toBase64(bytes), ['--linearize']).then(fromBase64), 0, /\/Linearized/],
    ['a linearised file with object streams', (bytes: Uint8Array) => commands.qpdf(toBase64(bytes), ['--linearize', '--object-streams=generate']).then(fromBase64), 0, /\/Linearized[\s\S]*\/ObjStm/],
  ])('%s', async (_name, prepare, firstRotation, sourceShape) => {
    const source = await prepare(await fixture())
    expect(latin1(source)).toMatch(sourceShape)
    const original = source.slice()
    const { pdf, views } = await openPdf(source)
    expect(views[0].rotation).toBe(firstRotation)
    const stamps = stampsFor(views)

    const signed = await expectSameAsWhole({ bytes: source, pdf, stamps }, true)

    expect(await shown(signed, stamps, views)).toEqual(asExpected(stamps))
    expect(source).toEqual(original)
  })

  // The update reads only the page-tree path to the drawn pages, those pages and what they inherit.
  it.each([
    ['as written', (bytes: Uint8Array) => Promise.resolve(bytes), /^(?![\s\S]*\/ObjStm)/, 0],
    ['with its pages packed in object streams', (bytes: Uint8Array) => commands.qpdf(toBase64(bytes), ['--object-streams=generate']).then(fromBase64), /\/ObjStm/, 0],
    ['in object streams, under a later update that turns page 1', async (bytes: Uint8Array) =>
      withIncrementalUpdate(fromBase64(await commands.qpdf(toBase64(bytes), ['--object-streams=generate'])), 180), /\/ObjStm[\s\S]*\/Prev \d+/, 180],
  ])('a page tree three levels deep whose pages inherit size, rotation and fonts, %s', async (_name, prepare, sourceShape, firstRotation) => {
    const source = await prepare(await deepTreeFixture())
    expect(latin1(source)).toMatch(sourceShape)
    const { pdf, views } = await openPdf(source)
    expect(views.map((view) => view.rotation)).toEqual([firstRotation, 0, 0, 0, 90, 90, 90, 90])
    const stamps = stampsFor(views).filter((stamp) => [1, 3, 6].includes(stamp.page))

    const signed = await expectSameAsWhole({ bytes: source, pdf, stamps }, true)

    expect(await shown(signed, stamps, views)).toEqual(asExpected(stamps))
    // Of the page tree, only the drawn pages are written again: reading the rest changes nothing.
    const parsed = await PDFDocument.load(source, { updateMetadata: false })
    const drawn = stamps.map((stamp) => parsed.getPage(stamp.page - 1).ref.objectNumber).sort((a, b) => a - b)
    const update = latin1(signed.subarray(source.length))
    const rewritten = [...update.matchAll(/(\d+) 0 obj([\s\S]*?)endobj/g)]
      .filter((found) => /\/Type\s*\/Pages?\b/.test(found[2])).map((found) => Number(found[1])).sort((a, b) => a - b)
    expect(rewritten).toEqual(drawn)
  })

  it.each([
    ['AES-256 with a user password', ['--encrypt', 'user', 'owner', '256', '--'], 'user'],
    ['AES-128 with a user password', ['--encrypt', 'user', 'owner', '128', '--use-aes=y', '--'], 'user'],
    ['RC4 128-bit with a user password', ['--allow-weak-crypto', '--encrypt', 'user', 'owner', '128', '--use-aes=n', '--'], 'user'],
    ['an owner password only', ['--encrypt', '', 'owner', '256', '--'], undefined],
  ])('%s, and the copy opens without a password', async (_name, encryption, password) => {
    const source = fromBase64(await commands.qpdf(toBase64(await fixture()), encryption))
    const { pdf, views } = await openPdf(source, password)
    const stamps = stampsFor(views)

    // The copy is written without encryption, which an update of an encrypted file cannot say.
    const signed = await expectSameAsWhole({ bytes: source, password: password ?? null, pdf, stamps }, false)

    expect((await commands.pdfInfo(toBase64(signed))).Encrypted).toBe('no')
    expect(await shown(signed, stamps, views)).toEqual(asExpected(stamps))
  })

  it('a file whose cross-references a reader has to repair is written whole', async () => {
    // The table points four bytes past every object, as after a careless edit of the file.
    const source = await fixture()
    const at = new TextDecoder('latin1').decode(source).lastIndexOf('\nxref') + 1
    const table = new TextDecoder('latin1').decode(source.subarray(at))
      .replace(/^(\d{10}) (\d{5}) n/gm, (_, offset: string, generation: string) => `${String(Number(offset) + 4).padStart(10, '0')} ${generation} n`)
    const broken = new Uint8Array([...source.subarray(0, at), ...new TextEncoder().encode(table)])
    const { pdf, views } = await openPdf(broken)
    const stamps = stampsFor(views)
    const signed = await expectSameAsWhole({ bytes: broken, pdf, stamps }, false)
    expect(await shown(signed, stamps, views)).toEqual(asExpected(stamps))
  })

  it('a wrong password fails with the library error and yields nothing', async () => {
    const source = fromBase64(await commands.qpdf(toBase64(await fixture([{ size: [200, 200] }])), ['--encrypt', 'user', 'owner', '256', '--']))
    const { pdf, views } = await openPdf(source, 'user')
    await expect(buildSignedDocument({ bytes: source, password: 'wrong', pdf, stamps: stampsFor(views) })).rejects.toThrow()
  })
})

describe('the open document', () => {
  it('fails with "no document" when nothing is open, and signs what the document store holds', async () => {
    await expect(buildSignedDocument()).rejects.toThrow('no document')

    const bytes = fromBase64(await commands.qpdf(toBase64(await fixture(variedPages.slice(4, 5))), ['--encrypt', 'user', 'owner', '256', '--']))
    await useDocument.getState().open({ name: 'lease.pdf', bytes, origin: { kind: 'local' } })
    await useDocument.getState().unlock('user')
    const { status, sizes } = useDocument.getState()
    expect(status).toBe('ready')
    const { id: _id, ...fields } = stampsFor(sizes)[0]
    useDocument.getState().addStamp(fields)

    const signed = await buildSignedDocument()

    expect(await shown(signed, useDocument.getState().stamps, sizes)).toEqual(asExpected(useDocument.getState().stamps))
  })
})

describe('page geometry', () => {
  it('inverts the viewport the user saw, for every rotation, offset, crop and user unit', async () => {
    const { views } = await openPdf(await fixture())
    for (const view of views) {
      for (const [u, v] of [[0, 0], [view.width, 0], [37.5, 120.25], [view.width, view.height]]) {
        const [x, y] = view.convertToPdfPoint(u, v)
        const point = toPdfPoint(view, u, v)
        expect(point.x).toBeCloseTo(x, 9)
        expect(point.y).toBeCloseTo(y, 9)
      }
    }
  })

  it.each([
    [0, 100, 635.33],
    [90, 156.67, 100],
  ])('a box at (100, 100), 170 × 56.67, on a letter page turned %d° has its corner at (%d, %d)', (rotation, x, y) => {
    const point = toPdfPoint({ viewBox: [0, 0, 612, 792], rotation, userUnit: 1 }, 100, 100 + 56.67)
    expect(point.x).toBeCloseTo(x, 2)
    expect(point.y).toBeCloseTo(y, 2)
  })
})

describe('what the signed copy holds', () => {
  it('embeds a signature placed on ten pages once', async () => {
    const source = await fixture(Array.from({ length: 10 }, () => ({ size: [300, 300] })))
    const { pdf, views } = await openPdf(source)
    const stamps = stampsFor(views)
    const signed = await buildSignedDocument({ bytes: source, pdf, stamps })

    const doc = await PDFDocument.load(signed)
    const images = doc.context.enumerateIndirectObjects().filter(([, object]) =>
      object instanceof PDFRawStream && object.dict.get(PDFName.of('Subtype')) === PDFName.of('Image'))
    const masks = new Set(images.map(([, object]) => String((object as PDFRawStream).dict.get(PDFName.of('SMask')))))
    const pictures = images.filter(([ref]) => !masks.has(String(ref)))
    expect(pictures).toHaveLength(1)
    const used = doc.getPages().map((page) => {
      const xObjects = page.node.Resources()!.lookup(PDFName.of('XObject'), PDFDict)
      return xObjects.values().map(String)
    })
    expect(used).toEqual(Array.from({ length: 10 }, () => [String(pictures[0][0])]))
    expect(await shown(signed, stamps.slice(9), views)).toEqual(asExpected(stamps.slice(9)))
  })

  it('embeds a JPEG picture as JPEG, and fails as a whole when a picture cannot be embedded', async () => {
    const source = await fixture([{ size: [300, 300] }])
    const { pdf, views } = await openPdf(source)
    const canvas = document.createElement('canvas')
    canvas.width = 60
    canvas.height = 30
    const context = canvas.getContext('2d')!
    context.fillStyle = '#f00'
    context.fillRect(0, 0, 60, 30)
    const jpeg: Stamp = { ...stampsFor(views)[0], image: canvas.toDataURL('image/jpeg', 0.95) }

    const signed = await buildSignedDocument({ bytes: source, pdf, stamps: [jpeg] })
    const doc = await PDFDocument.load(signed)
    const filters = doc.context.enumerateIndirectObjects()
      .filter(([, object]) => object instanceof PDFRawStream && object.dict.get(PDFName.of('Subtype')) === PDFName.of('Image'))
      .map(([, object]) => String((object as PDFRawStream).dict.get(PDFName.of('Filter'))))
    expect(filters).toEqual(['/DCTDecode'])
    expect((await shown(signed, [jpeg], views))['page 1'].slice(0, 4)).toEqual(['red', 'red', 'red', 'red'])

    // A picture that cannot be embedded fails the copy once, with the writing library's reason: the
    // update is not retried as a whole file, which would fail on the same picture.
    const broken: Stamp = { ...jpeg, id: 'stm_broken', image: 'data:image/png;base64,bm90IGEgcGljdHVyZQ==' }
    const warn = vi.spyOn(console, 'warn')
    for (const whole of [false, true]) {
      const failure = await buildSignedDocument({ bytes: source, pdf, stamps: [jpeg, broken], whole }).then(() => null, (error: unknown) => error)
      expect(failure).toBeInstanceOf(Error)
      expect((failure as Error).message).not.toBe('')
      expect((failure as Error).constructor.name).not.toBe('PictureNotEmbedded')
    }
    expect(warn).not.toHaveBeenCalled()
    warn.mockRestore()
  })

  it('draws a three-line text box three lines high whatever its stored height; empty text boxes alone change nothing', async () => {
    const source = await fixture([{ size: [400, 300] }])
    const { pdf, views } = await openPdf(source)
    const box = { page: 1, kind: 'textbox' as const, image: '', ratio: 0, x: 50, y: 40, width: 100, fontSize: 12, dir: 'ltr' as const, color: '#000000' }
    const empty: Stamp = { ...box, id: 'stm_empty', text: '  \n ', height: 22.2 }
    expect(await buildSignedDocument({ bytes: source, pdf, stamps: [empty] })).toBe(source)
    expect(await buildSignedDocument({ bytes: source, pdf, stamps: [] })).toBe(source)

    const stale: Stamp = { ...box, id: 'stm_text', text: 'HHHH\nHHHH\nHHHH', height: 22.2 }
    const signed = await buildSignedDocument({ bytes: source, pdf, stamps: [empty, stale] })
    const image = await renderPage(signed, 1)
    const inkRows: number[] = []
    for (let v = 30; v < 120; v += 0.5) {
      let inked = false
      for (let u = 50; u < 150 && !inked; u += 0.5) inked = colourAt(image, views[0], u, v)[0] < 128
      if (inked) inkRows.push(v)
    }
    // Three lines of 16.2 units under a 3-unit margin: ink from about 44 down to about 90.
    expect(inkRows[0]).toBeGreaterThan(40)
    expect(inkRows[0]).toBeLessThan(50)
    expect(inkRows[inkRows.length - 1]).toBeGreaterThan(84)
    expect(inkRows[inkRows.length - 1]).toBeLessThan(40 + 54.5)
  })

  it('reads "Nibora" as producer and the time of saving as modification date, and keeps the rest', async () => {
    const source = await fixture([{ size: [300, 300] }])
    const { pdf, views } = await openPdf(source)
    const before = Math.floor(Date.now() / 1000)
    const signed = await buildSignedDocument({ bytes: source, pdf, stamps: stampsFor(views) })
    const after = Math.ceil(Date.now() / 1000)

    const info = await commands.pdfInfo(toBase64(signed))
    expect(info).toMatchObject({ Producer: 'Nibora', Title: 'Lease', Creator: 'Fixture maker', CreationDate: 'D:20010203040506Z' })
    const parts = /^D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})Z$/.exec(info.ModDate)!.slice(1).map(Number)
    const saved = Date.UTC(parts[0], parts[1] - 1, parts[2], parts[3], parts[4], parts[5]) / 1000
    expect(saved).toBeGreaterThanOrEqual(before)
    expect(saved).toBeLessThanOrEqual(after)
  })
})
