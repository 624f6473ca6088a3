// The open flows against the real document store and PDF.js, with a stand-in platform adapter.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { adapter, makePdf, openContract, resetFlows } from './testing/flows'

vi.mock('./platform', () => import('./testing/standInPlatform').then((m) => m.platformModule))

const { openByPath, openFromPicker, openLaunchFiles, texts } = await import('./openFlows')
const { useDocument } = await import('./documentStore')
const { useRecent } = await import('./recentFiles')
const { useToasts } = await import('./toasts')
const { FileTooLargeError } = await import('./fileLimits')

const toastTitles = () => useToasts.getState().items.map((t) => t.title.en)
const lastToast = () => useToasts.getState().items.at(-1)!

beforeEach(resetFlows)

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

  it('a file\'s digest arriving after it opened is kept with that document only', async () => {
    const lateDigest = heldRead()
    adapter.readPath.mockResolvedValueOnce({ name: 'a.pdf', bytes: await makePdf(1), path: '/docs/a.pdf', digest: lateDigest.promise })
    const openingA = openByPath('/docs/a.pdf')
    await vi.waitFor(() => expect(useDocument.getState().status).toBe('ready'), { timeout: 60_000 })
    const origin = useDocument.getState().file!.origin
    expect(useDocument.getState().file?.sha256).toBeUndefined()
    lateDigest.answer('aa'.repeat(32))
    await openingA
    // Recorded beside the origin, which stays the object the document was opened with.
    expect(useDocument.getState().file).toEqual({ name: 'a.pdf', origin, sha256: 'aa'.repeat(32) })
    expect(useDocument.getState().file?.origin).toBe(origin)

    const stale = heldRead()
    adapter.readPath.mockResolvedValueOnce({ name: 'a.pdf', bytes: await makePdf(1), path: '/docs/a.pdf', digest: stale.promise })
    const reopening = openByPath('/docs/a.pdf')
    await vi.waitFor(() => expect(useDocument.getState().file?.sha256).toBeUndefined(), { timeout: 60_000 })
    adapter.readPath.mockResolvedValueOnce({ name: 'b.pdf', bytes: await makePdf(2), path: '/docs/b.pdf', digest: Promise.resolve(undefined) })
    await openByPath('/docs/b.pdf')
    stale.answer('bb'.repeat(32))
    await reopening
    expect(useDocument.getState().file).toMatchObject({ name: 'b.pdf' })
    expect(useDocument.getState().file?.sha256).toBeUndefined()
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
