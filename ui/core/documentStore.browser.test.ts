import { degrees, PDFDocument } from '@cantoo/pdf-lib'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import type { NewStamp } from './placedItems'
import { hasPdfHeader, measurePages, PdfPasswordError, useDocument, type DocumentFile } from './documentStore'
import { pdfjsResources, startPdfLoad } from './pdfjs'

vi.mock('./pdfjs', { spy: true })

/** A small real PDF: pages of the given sizes, optionally rotated or encrypted. */
async function makePdf(
  pages: [number, number][],
  options: { rotate?: number; userPassword?: string; ownerPassword?: string } = {},
): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  for (const size of pages) {
    const page = doc.addPage(size)
    page.drawText('Nibora', { x: 20, y: 20, size: 12 })
    if (options.rotate) page.setRotation(degrees(options.rotate))
  }
  if (options.userPassword !== undefined || options.ownerPassword) {
    doc.encrypt({ userPassword: options.userPassword ?? '', ownerPassword: options.ownerPassword ?? 'owner' })
  }
  return doc.save()
}

// Opening takes the bytes over, so each open gets its own copy of a shared fixture.
const file = (name: string, bytes: Uint8Array): DocumentFile => ({ name, bytes: bytes.slice(), origin: { kind: 'local', path: '/docs/' + name } })

/** The loading tasks PDF.js was given, in order. */
const tasks = () => vi.mocked(startPdfLoad).mock.results.map((result) => result.value as ReturnType<typeof startPdfLoad>)

let a4: Uint8Array
let letter3: Uint8Array

// The library's worker thread starts once for the whole file, outside every test's own bound: its
// first start loads the worker's code, which can take most of a minute on a busy machine. It then
// serves each test (it outlives a closed document by a quiet minute).
beforeAll(async () => {
  const task = startPdfLoad(await makePdf([[100, 100]]))
  await task.promise
  await task.destroy()
}, 120_000)

beforeEach(async () => {
  useDocument.getState().close()
  vi.mocked(startPdfLoad).mockClear()
  a4 ??= await makePdf([[595, 842]])
  letter3 ??= await makePdf([[612, 792], [612, 792], [842, 595]])
})
afterEach(() => useDocument.getState().close())

describe('loading', () => {
  it('opens a document, measures its pages, holds its bytes once and gives them back exactly', async () => {
    const bytes = await makePdf([[612, 792], [400, 300]], { rotate: 90 })
    const before = useDocument.getState().generation
    const opened = file('rotated.pdf', bytes)
    await useDocument.getState().open(opened)
    const s = useDocument.getState()
    expect(s.status).toBe('ready')
    expect(s.sizes).toEqual([{ width: 792, height: 612 }, { width: 300, height: 400 }])
    expect(s.pdf?.numPages).toBe(2)
    expect(s.generation).toBe(before + 1)
    // The library took the bytes over: the page keeps no second copy.
    expect(opened.bytes.byteLength).toBe(0)
    expect(s.file).toEqual({ name: 'rotated.pdf', origin: opened.origin })
    expect(s.file?.origin).toBe(opened.origin)
    // The file as opened, byte for byte, as often as asked (after drawing: signing/saveCopy).
    expect(await s.originalBytes()).toEqual(bytes)
    expect(await s.originalBytes()).toEqual(bytes)
  })

  it('has no original bytes without a loaded document', async () => {
    await expect(useDocument.getState().originalBytes()).rejects.toThrow('no document')
  })

  it('shows only B when B is opened while A loads, and releases A', async () => {
    const generation = useDocument.getState().generation
    const openA = useDocument.getState().open(file('a.pdf', a4))
    expect(useDocument.getState()).toMatchObject({ status: 'loading', file: { name: 'a.pdf' } })
    const openB = useDocument.getState().open(file('b.pdf', letter3))
    await Promise.all([openA, openB])
    const s = useDocument.getState()
    expect(s).toMatchObject({ status: 'ready', file: { name: 'b.pdf' }, generation: generation + 1 })
    expect(s.sizes).toHaveLength(3)
    const [taskA, taskB] = tasks()
    expect(taskA.destroyed).toBe(true)
    expect(taskB.destroyed).toBe(false)
    expect(s.pdf?.loadingTask).toBe(taskB)
  })

  it('releases the previous document when the next one is ready, also for the same file', async () => {
    await useDocument.getState().open(file('a.pdf', a4))
    const generation = useDocument.getState().generation
    await useDocument.getState().open(file('a.pdf', a4))
    expect(useDocument.getState().generation).toBe(generation + 1)
    expect(tasks().map((task) => task.destroyed)).toEqual([true, false])
  })

  it('stays idle when closed during a load, and close keeps the generation', async () => {
    await useDocument.getState().open(file('a.pdf', a4))
    const generation = useDocument.getState().generation
    const opening = useDocument.getState().open(file('b.pdf', letter3))
    useDocument.getState().close()
    await opening
    expect(useDocument.getState()).toMatchObject({ status: 'idle', file: null, pdf: null, sizes: [], generation })
    expect(tasks().every((task) => task.destroyed)).toBe(true)
  })

  it('asks for the password, tells a wrong one, and keeps the right one', async () => {
    const bytes = await makePdf([[595, 842]], { userPassword: 'סוד-123', ownerPassword: 'owner' })
    await useDocument.getState().open(file('secret.pdf', bytes))
    expect(useDocument.getState()).toMatchObject({ status: 'password', passwordWrong: false, pdf: null, password: null })
    await useDocument.getState().unlock('wrong')
    expect(useDocument.getState()).toMatchObject({ status: 'password', passwordWrong: true, file: { name: 'secret.pdf' } })
    await useDocument.getState().unlock('סוד-123')
    expect(useDocument.getState()).toMatchObject({ status: 'ready', password: 'סוד-123', passwordWrong: false })
    expect(useDocument.getState().sizes).toEqual([{ width: 595, height: 842 }])
    // One load waited for the password: the bytes went to the library once, and come back encrypted as opened.
    expect(tasks().map((task) => task.destroyed)).toEqual([false])
    expect(await useDocument.getState().originalBytes()).toEqual(bytes)
  })

  it.each(['wrong', 'right'])('still takes the password after an attempt with the %s one was cancelled', async (cancelled) => {
    const bytes = await makePdf([[500, 700]], { userPassword: 'right' })
    {
      await useDocument.getState().open(file('secret.pdf', bytes))
      const attempt = useDocument.getState().unlock(cancelled)
      expect(useDocument.getState().status).toBe('loading')
      useDocument.getState().cancelLoad()
      expect(useDocument.getState()).toMatchObject({ status: 'password', pdf: null, file: { name: 'secret.pdf' } })
      await attempt
      expect(useDocument.getState().status).toBe('password')
      await useDocument.getState().unlock('wrong')
      expect(useDocument.getState()).toMatchObject({ status: 'password', passwordWrong: true })
      await useDocument.getState().unlock('right')
      expect(useDocument.getState()).toMatchObject({ status: 'ready', password: 'right', sizes: [{ width: 500, height: 700 }] })
      expect(await useDocument.getState().originalBytes()).toEqual(bytes)
    }
  })

  it('drops the load waiting for a password when another file opens or the document closes', async () => {
    const bytes = await makePdf([[100, 100]], { userPassword: 'x' })
    await useDocument.getState().open(file('a.pdf', bytes))
    await useDocument.getState().open(file('b.pdf', a4))
    expect(tasks().map((task) => task.destroyed)).toEqual([true, false])
    await useDocument.getState().open(file('c.pdf', bytes))
    useDocument.getState().close()
    await useDocument.getState().unlock('x')
    expect(useDocument.getState()).toMatchObject({ status: 'idle', file: null })
    expect(tasks().every((task) => task.destroyed)).toBe(true)
  })

  it('opens a file encrypted for permissions only without asking', async () => {
    const bytes = await makePdf([[300, 300]], { ownerPassword: 'owner-only' })
    await useDocument.getState().open(file('locked.pdf', bytes))
    expect(useDocument.getState()).toMatchObject({ status: 'ready', password: null })
  })

  it.each([
    ['not a PDF', new TextEncoder().encode('hello, this is text'), 'The file is damaged or not a PDF'],
    ['empty', new Uint8Array(), 'The file is damaged or not a PDF'],
  ])('reports %s as an error and logs it', async (_, bytes, message) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await useDocument.getState().open(file('bad.pdf', bytes))
    expect(useDocument.getState()).toMatchObject({ status: 'error', pdf: null, file: { name: 'bad.pdf' } })
    expect(useDocument.getState().error?.en).toBe(message)
    expect(useDocument.getState().error?.he).toBe('הקובץ פגום או שאינו קובץ PDF')
    expect(warn).toHaveBeenCalledWith('open pdf:', expect.anything())
    warn.mockRestore()
  })

  it('refuses bytes without a PDF header before the library sees them, however large', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const zeros = new Uint8Array(64 * 1024 * 1024)
    await useDocument.getState().open(file('zeros.pdf', zeros))
    expect(useDocument.getState()).toMatchObject({ status: 'error', error: { en: 'The file is damaged or not a PDF' } })
    expect(startPdfLoad).not.toHaveBeenCalled()
    warn.mockRestore()
  })

  it('raises the password error kind from loadPdf', async () => {
    const { loadPdf } = await import('./documentStore')
    const bytes = await makePdf([[100, 100]], { userPassword: 'x' })
    const missing = await loadPdf(bytes.slice()).catch((error) => error)
    expect(missing).toBeInstanceOf(PdfPasswordError)
    expect(missing).toMatchObject({ incorrect: false, message: 'password required' })
    await expect(loadPdf(bytes.slice(), 'y')).rejects.toMatchObject({ incorrect: true, message: 'incorrect password' })
    expect(tasks().every((task) => task.destroyed)).toBe(true)
  })
})

it('finds every PDF.js resource on the app\'s own origin', async () => {
  const samples = [
    pdfjsResources.cMapUrl + 'UniJIS-UCS2-H.bcmap',
    pdfjsResources.standardFontDataUrl + 'LiberationSans-Regular.ttf',
    pdfjsResources.wasmUrl + 'openjpeg.wasm',
    pdfjsResources.iccUrl + 'CGATS001Compat-v2-micro.icc',
  ]
  for (const path of samples) {
    expect(path.startsWith('/pdfjs/')).toBe(true)
    const response = await fetch(path)
    expect(response.ok, path).toBe(true)
    const bytes = new Uint8Array(await response.arrayBuffer())
    expect(bytes.byteLength, path).toBeGreaterThan(100)
    // Not the page itself served as a fallback.
    expect(new TextDecoder().decode(bytes.subarray(0, 15)).toLowerCase(), path).not.toContain('<!doctype')
  }
})

describe('cancelling a load', () => {
  const signature: NewStamp = { page: 1, kind: 'signature', image: 'data:image/png;base64,AA==', ratio: 3, x: 10, y: 20, width: 170, height: 56.67 }

  it('returns to the document, stamps and selection from before, and stops the library work', async () => {
    await useDocument.getState().open(file('a.pdf', a4))
    const before = useDocument.getState()
    const id = before.addStamp(signature)
    const shown = useDocument.getState()
    // Two loads in a row: Cancel goes back past both to where the user was.
    const first = useDocument.getState().open(file('b.pdf', letter3))
    const second = useDocument.getState().open(file('c.pdf', letter3))
    useDocument.getState().cancelLoad()
    await Promise.all([first, second])
    const after = useDocument.getState()
    expect(after.file).toBe(shown.file)
    expect(after).toMatchObject({ status: 'ready', pdf: shown.pdf, sizes: shown.sizes, selectedId: id, generation: shown.generation })
    expect(after.stamps).toEqual(shown.stamps)
    // The document shown is still alive; the overtaken ones are gone.
    await expect(after.pdf!.getPage(1)).resolves.toBeTruthy()
    for (const task of tasks().slice(1)) expect(task.destroyed).toBe(true)
  })

  it('from the home screen goes back home; outside a load it does nothing', async () => {
    const opening = useDocument.getState().open(file('a.pdf', a4))
    useDocument.getState().cancelLoad()
    await opening
    expect(useDocument.getState()).toMatchObject({ status: 'idle', file: null, pdf: null })
    await useDocument.getState().open(file('a.pdf', a4))
    const ready = useDocument.getState()
    useDocument.getState().cancelLoad()
    expect(useDocument.getState()).toBe(ready)
  })
})

describe('hasPdfHeader', () => {
  const bytes = (text: string, padding = 0) => new Uint8Array([...new Uint8Array(padding), ...new TextEncoder().encode(text)])
  it.each([
    ['a header at the start', bytes('%PDF-1.7\n'), true],
    ['a header after 1000 bytes of junk', bytes('%PDF-1.4', 1000), true],
    ['a header past the first 1024 bytes', bytes('%PDF-1.4', 1020), false],
    ['zeros', new Uint8Array(4096), false],
    ['a picture', bytes('\x89PNG\r\n'), false],
    ['almost a header', bytes('%PDF'), false],
  ])('%s: %s', (_, data, expected) => {
    expect(hasPdfHeader(data)).toBe(expected)
  })
})

describe('measurePages', () => {
  it('asks for 16 pages at a time, batch after batch, and keeps page order', async () => {
    let active = 0
    let most = 0
    const asked: number[] = []
    const fake = {
      numPages: 40,
      getPage: async (n: number) => {
        asked.push(n)
        most = Math.max(most, ++active)
        // Later pages of a batch answer first.
        await new Promise((resolve) => setTimeout(resolve, 40 - n))
        active--
        return { getViewport: () => ({ width: n, height: n * 2 }) }
      },
    } as unknown as Parameters<typeof measurePages>[0]
    const sizes = await measurePages(fake)
    expect(most).toBe(16)
    expect(asked).toEqual(Array.from({ length: 40 }, (_, i) => i + 1))
    expect(sizes.map((size) => size.width)).toEqual(asked)
    expect(sizes[39]).toEqual({ width: 40, height: 80 })
  })
})

describe('stamps', () => {
  const signature: NewStamp = { page: 1, kind: 'signature', image: 'data:image/png;base64,AA==', ratio: 3, x: 10, y: 20, width: 170, height: 56.67 }

  it('adds with fresh ids and selects the newest; updates, removes and clears', async () => {
    await useDocument.getState().open(file('a.pdf', a4))
    const { addStamp, updateStamp, removeStamp, select, clearStamps } = useDocument.getState()
    const first = addStamp(signature)
    const second = addStamp({ ...signature, id: 'stm_caller' } as NewStamp)
    expect(first).toMatch(/^stm_[0-9a-f]{12}$/)
    expect(second).not.toBe(first)
    expect(second).not.toBe('stm_caller')
    expect(useDocument.getState().selectedId).toBe(second)

    updateStamp(first, { x: 99, width: 120, height: 40 })
    const [a, b] = useDocument.getState().stamps
    expect(a).toMatchObject({ id: first, x: 99, y: 20, width: 120, height: 40, kind: 'signature' })
    expect(b).toMatchObject({ id: second, x: 10 })
    const before = useDocument.getState().stamps
    updateStamp('stm_unknown', { x: 1 })
    expect(useDocument.getState().stamps).toBe(before)

    removeStamp(first) // not the selected one
    expect(useDocument.getState().selectedId).toBe(second)
    removeStamp(second)
    expect(useDocument.getState()).toMatchObject({ stamps: [], selectedId: null })

    const third = addStamp(signature)
    select(null)
    expect(useDocument.getState().selectedId).toBeNull()
    select(third)
    expect(useDocument.getState().selectedId).toBe(third)
    select('stm_gone')
    expect(useDocument.getState().selectedId).toBeNull()
    select(third)
    clearStamps()
    expect(useDocument.getState()).toMatchObject({ stamps: [], selectedId: null })
  })

  it('opening again empties the stamps and the selection', async () => {
    await useDocument.getState().open(file('a.pdf', a4))
    useDocument.getState().addStamp(signature)
    const opening = useDocument.getState().open(file('a.pdf', a4))
    expect(useDocument.getState()).toMatchObject({ status: 'loading', stamps: [], selectedId: null })
    await opening
    expect(useDocument.getState().stamps).toEqual([])
  })
})
