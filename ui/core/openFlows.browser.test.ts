// The open and save flows against the real document store and PDF.js, with a stand-in platform adapter.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { PDFDocument } from '@cantoo/pdf-lib'

const adapter = vi.hoisted(() => ({
  kind: 'desktop' as const,
  log: vi.fn(),
  pickPdf: vi.fn(),
  readPath: vi.fn(),
  bookmark: vi.fn(async () => null),
  saveFile: vi.fn(),
  reveal: vi.fn(async () => {}),
  onOpenFiles: () => () => {},
  openUrl: vi.fn(),
  setTitle: vi.fn(),
}))
vi.mock('./platform', () => ({
  platform: adapter,
  pdfFileType: { description: 'PDF', extensions: ['pdf'], mime: 'application/pdf' },
}))

const { openByPath, openFromPicker, openLaunchFiles, saveCopy, texts } = await import('./openFlows')
const { useDocument } = await import('./documentStore')
const { useRecent } = await import('./recentFiles')
const { useToasts } = await import('./toasts')
const { useBusy } = await import('./busy')
const { FileTooLargeError } = await import('./fileLimits')
const { useLang } = await import('./lang')

async function makePdf(pages = 1): Promise<Uint8Array> {
  const doc = await PDFDocument.create()
  for (let i = 0; i < pages; i++) doc.addPage([300, 400])
  return doc.save()
}

const toastTitles = () => useToasts.getState().items.map((t) => t.title.en)
const lastToast = () => useToasts.getState().items.at(-1)!

async function openContract(bytes: Uint8Array) {
  adapter.pickPdf.mockResolvedValueOnce({ name: 'contract.pdf', bytes, path: '/docs/contract.pdf' })
  await openFromPicker()
  expect(useDocument.getState().status).toBe('ready')
}

const emptyTextBox = { page: 1, kind: 'textbox' as const, image: '', ratio: 0, x: 10, y: 10, width: 100, height: 22, text: '  ' }

beforeEach(() => {
  vi.clearAllMocks()
  useDocument.getState().close()
  useRecent.getState().clear()
  useToasts.setState({ items: [] })
  useLang.getState().setLang('en')
})

describe('opening', () => {
  it('remembers a file opened by path, logs it, and forgets it with a message when it can no longer be read', async () => {
    await openContract(await makePdf(3))
    expect(useRecent.getState().files.map((f) => f.path)).toEqual(['/docs/contract.pdf'])
    expect(adapter.log).toHaveBeenCalledWith('opened a PDF: 3 page(s), local')

    adapter.readPath.mockRejectedValueOnce(new Error('No such file or directory (os error 2)'))
    await openByPath('/docs/contract.pdf')
    expect(lastToast().title).toEqual(texts.pathFailed)
    expect(lastToast().body?.en).toBe('/docs/contract.pdf')
    expect(useRecent.getState().files).toEqual([])
    // A failed read leaves the open document as it was.
    expect(useDocument.getState().file?.name).toBe('contract.pdf')
    expect(useDocument.getState().status).toBe('ready')
  })

  it('does not remember a file that fails to load, and names it in the toast', async () => {
    adapter.pickPdf.mockResolvedValueOnce({ name: 'broken.pdf', bytes: new TextEncoder().encode('not a pdf'), path: '/docs/broken.pdf' })
    await openFromPicker()
    expect(useDocument.getState().status).toBe('error')
    expect(lastToast().title.en).toBe('The file is damaged or not a PDF')
    expect(lastToast().body?.en).toBe('broken.pdf')
    expect(useRecent.getState().files).toEqual([])
  })

  it('a failing dialog gives the generic message', async () => {
    adapter.pickPdf.mockRejectedValueOnce(new Error('portal gone'))
    await openFromPicker()
    expect(toastTitles()).toEqual([texts.openFailed.en])
  })

  it('of the launch files opens only the first PDF', async () => {
    adapter.readPath.mockResolvedValue({ name: 'b.pdf', bytes: await makePdf(), path: '/x/b.pdf' })
    openLaunchFiles(['/x/a.txt', '/x/b.pdf', '/x/c.pdf'])
    openLaunchFiles(['/x/notes.txt'])
    await vi.waitFor(() => expect(useDocument.getState().status).toBe('ready'))
    expect(adapter.readPath.mock.calls).toEqual([['/x/b.pdf', undefined]])
  })
})

describe('the newest request wins', () => {
  /** A read that answers when the test says so. */
  function heldRead() {
    let answer!: (value: unknown) => void
    const promise = new Promise((resolve) => (answer = resolve))
    return { promise, answer }
  }

  it('a large file read slowly does not replace a small one asked for after it', async () => {
    const large = heldRead()
    const small = await makePdf(1)
    adapter.readPath.mockImplementation((path: string) =>
      path === '/docs/large.pdf' ? large.promise : Promise.resolve({ name: 'small.pdf', bytes: small, path }))
    const openingLarge = openByPath('/docs/large.pdf')
    await openByPath('/docs/small.pdf')
    expect(useDocument.getState()).toMatchObject({ status: 'ready', file: { name: 'small.pdf' } })
    large.answer({ name: 'large.pdf', bytes: await makePdf(5), path: '/docs/large.pdf' })
    await openingLarge
    expect(useDocument.getState().file?.name).toBe('small.pdf')
    expect(useRecent.getState().files.map((f) => f.path)).toEqual(['/docs/small.pdf'])
  })

  it('after many quick alternating opens, the last one asked for is shown', async () => {
    const docs = { a: await makePdf(1), b: await makePdf(2) }
    // Reads finish in a scrambled order.
    adapter.readPath.mockImplementation(async (path: string) => {
      await new Promise((resolve) => setTimeout(resolve, Math.floor(Math.random() * 20)))
      const key = path.endsWith('a.pdf') ? 'a' : 'b'
      return { name: `${key}.pdf`, bytes: docs[key], path }
    })
    const openings: Promise<void>[] = []
    for (let i = 0; i < 40; i++) openings.push(openByPath(i % 2 === 0 ? '/docs/a.pdf' : '/docs/b.pdf'))
    openings.push(openByPath('/docs/a.pdf'))
    await Promise.all(openings)
    expect(useDocument.getState()).toMatchObject({ status: 'ready', file: { name: 'a.pdf' } })
    expect(useDocument.getState().sizes).toHaveLength(1)
  })

  it('closing while a file is read keeps the home screen', async () => {
    const read = heldRead()
    adapter.readPath.mockReturnValueOnce(read.promise)
    const opening = openByPath('/docs/late.pdf')
    useDocument.getState().close()
    read.answer({ name: 'late.pdf', bytes: await makePdf(1), path: '/docs/late.pdf' })
    await opening
    expect(useDocument.getState().status).toBe('idle')
  })
})

describe('remembering and refusing', () => {
  it('the recent list is already written when the document first shows', async () => {
    const seen: string[][] = []
    const unsubscribe = useDocument.subscribe((state, previous) => {
      if (state.status === 'ready' && previous.status !== 'ready') {
        seen.push(JSON.parse(localStorage.getItem('nibora.recent') ?? '[]').map((e: { path: string }) => e.path))
      }
    })
    await openContract(await makePdf(1))
    unsubscribe()
    expect(seen).toEqual([['/docs/contract.pdf']])
  })

  it('a file too large to open says so and stays in the list', async () => {
    await openContract(await makePdf(1))
    adapter.readPath.mockRejectedValueOnce(new FileTooLargeError('This file is larger than 256 MB, the most that can be opened'))
    await openByPath('/docs/contract.pdf')
    expect(lastToast()).toMatchObject({ title: texts.tooLarge, body: texts.tooLargeBody })
    expect(useRecent.getState().files.map((f) => f.path)).toEqual(['/docs/contract.pdf'])
  })
})

describe('saving a copy', () => {
  it('cancelling the dialog says nothing and keeps the stamps', async () => {
    await openContract(await makePdf())
    useDocument.getState().addStamp(emptyTextBox)
    adapter.saveFile.mockResolvedValueOnce(null)
    await saveCopy()
    expect(adapter.saveFile).toHaveBeenCalledWith(expect.any(Uint8Array), 'contract - signed.pdf', expect.objectContaining({ mime: 'application/pdf' }), '/docs/contract.pdf', { path: '/docs/contract.pdf', length: expect.any(Number) })
    expect(useToasts.getState().items).toEqual([])
    expect(useDocument.getState().stamps).toHaveLength(1)
  })

  it('a failed write reports the host error and keeps the stamps', async () => {
    await openContract(await makePdf())
    useDocument.getState().addStamp(emptyTextBox)
    adapter.saveFile.mockRejectedValueOnce(new Error('No space left on device (os error 28)'))
    await saveCopy()
    expect(lastToast().title).toEqual(texts.saveFailed)
    expect(lastToast().body?.en).toBe('No space left on device (os error 28)')
    expect(useDocument.getState().stamps).toHaveLength(1)
    expect(useBusy.getState().busy).toBeNull()
  })

  it('an empty text box still counts as signed: signed name, opened bytes unchanged, the copy reopened', async () => {
    const bytes = await makePdf(2)
    await openContract(bytes)
    useDocument.getState().addStamp(emptyTextBox)
    adapter.saveFile.mockResolvedValueOnce({ name: 'contract - signed.pdf', path: '/docs/contract - signed.pdf' })
    await saveCopy()

    const [written, , , , base] = adapter.saveFile.mock.calls[0]
    expect(Array.from(written as Uint8Array)).toEqual(Array.from(bytes))
    // All of it is the opened file, which the desktop may copy from the disk.
    expect(base).toEqual({ path: '/docs/contract.pdf', length: bytes.length })
    const { file, stamps, status } = useDocument.getState()
    expect(status).toBe('ready')
    expect(file?.name).toBe('contract - signed.pdf')
    expect(file?.origin).toEqual({ kind: 'local', path: '/docs/contract - signed.pdf' })
    expect(stamps).toEqual([])
    expect(useRecent.getState().files[0].path).toBe('/docs/contract - signed.pdf')

    const saved = lastToast()
    expect(saved.title).toEqual(texts.signedSaved)
    saved.action!.run()
    expect(adapter.reveal).toHaveBeenCalledWith('/docs/contract - signed.pdf')
  })

  it('an unsigned copy keeps the current document and is ignored while another operation runs', async () => {
    await openContract(await makePdf())
    const before = useDocument.getState().generation
    adapter.saveFile.mockResolvedValueOnce({ name: 'contract.pdf', path: '/tmp/contract.pdf' })
    await saveCopy()
    expect(adapter.saveFile.mock.calls[0][1]).toBe('contract.pdf')
    expect(useDocument.getState().generation).toBe(before)
    expect(lastToast().title).toEqual(texts.fileSaved)

    useBusy.setState({ busy: { en: 'Exporting…', he: 'מייצא…' } })
    await saveCopy()
    useBusy.setState({ busy: null })
    expect(adapter.saveFile).toHaveBeenCalledTimes(1)
  })
})
