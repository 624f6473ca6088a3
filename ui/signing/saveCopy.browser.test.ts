// Saving a copy against the real document store, PDF.js and PDF writer, with a stand-in platform adapter.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { PDFDocument } from '@cantoo/pdf-lib'
import { adapter, makePdf, openContract, resetFlows } from '../core/testing/flows'

vi.mock('../core/platform', () => import('../core/testing/standInPlatform').then((m) => m.platformModule))

const { saveCopy, saveTexts } = await import('./saveCopy')
const { useDocument } = await import('../core/documentStore')
const { useRecent } = await import('../core/recentFiles')
const { useToasts } = await import('../core/toasts')
const { useBusy } = await import('../core/busy')
const { openFromPicker } = await import('../core/openFlows')

const lastToast = () => useToasts.getState().items.at(-1)!

const emptyTextBox = { page: 1, kind: 'textbox' as const, image: '', ratio: 0, x: 10, y: 10, width: 100, height: 22, text: '  ' }

type Appended = { base: { path: string; length: number; sha256?: string }; source: Uint8Array; update: Uint8Array }

/**
 * Saves a copy to "contract - signed.pdf" (answered with `sha256` as the host's digest of it),
 * returning what the adapter was given: whole bytes, or the original and its update apart.
 */
async function saveCapturing(sha256?: string) {
  // The saved bytes are what the copy reopens with, so they are gone once it has: kept as saved.
  let written: Uint8Array | null = null
  let appended: Appended | null = null
  let given: Uint8Array | null = null
  adapter.saveFile.mockImplementationOnce(async (content: Uint8Array | Appended) => {
    if (content instanceof Uint8Array) written = content.slice()
    else appended = { base: content.base, source: content.source.slice(), update: content.update.slice() }
    given = content instanceof Uint8Array ? content : content.source
    return { name: 'contract - signed.pdf', path: '/docs/contract - signed.pdf', ...(sha256 ? { sha256 } : {}) }
  })
  await saveCopy()
  return { written: written as Uint8Array | null, appended: appended as Appended | null, given: given as Uint8Array | null }
}

beforeEach(resetFlows)

describe('saving a copy', () => {
  it('cancelling the dialog says nothing and keeps the stamps', async () => {
    await openContract(await makePdf())
    useDocument.getState().addStamp(emptyTextBox)
    adapter.saveFile.mockResolvedValueOnce(null)
    await saveCopy()
    expect(adapter.saveFile).toHaveBeenCalledWith(expect.any(Uint8Array), 'contract - signed.pdf', expect.objectContaining({ mime: 'application/pdf' }), '/docs/contract.pdf')
    expect(useToasts.getState().items).toEqual([])
    expect(useDocument.getState().stamps).toHaveLength(1)
  })

  it('a failed write reports the host error and keeps the stamps', async () => {
    await openContract(await makePdf())
    useDocument.getState().addStamp(emptyTextBox)
    adapter.saveFile.mockRejectedValueOnce(new Error('No space left on device (os error 28)'))
    await saveCopy()
    expect(lastToast().title).toEqual(saveTexts.saveFailed)
    expect(lastToast().body?.en).toBe('No space left on device (os error 28)')
    expect(useDocument.getState().stamps).toHaveLength(1)
    expect(useBusy.getState().busy).toBeNull()
  })

  it('an empty text box still counts as signed: signed name, opened bytes unchanged, the copy reopened', async () => {
    const bytes = await makePdf(2)
    await openContract(bytes)
    useDocument.getState().addStamp(emptyTextBox)
    const { written, appended } = await saveCapturing()
    expect(written).toEqual(bytes)
    expect(appended).toBeNull()
    const { file, stamps, status } = useDocument.getState()
    expect(status).toBe('ready')
    expect(file?.name).toBe('contract - signed.pdf')
    expect(file?.origin).toEqual({ kind: 'local', path: '/docs/contract - signed.pdf' })
    expect(stamps).toEqual([])
    expect(useRecent.getState().files[0].path).toBe('/docs/contract - signed.pdf')

    const saved = lastToast()
    expect(saved.title).toEqual(saveTexts.signedSaved)
    saved.action!.run()
    expect(adapter.reveal).toHaveBeenCalledWith('/docs/contract - signed.pdf')
  })

  // The original is no longer kept beside the rendering library: a save must still start from exactly
  // the file as opened, after its pages were drawn, and also when a password opened it.
  it.each([
    ['a plain file', undefined, 'update'],
    ['a password-protected file', 'סוד', 'whole'],
  ] as const)('signing %s after its pages were drawn starts from the exact original', async (_, password, kind) => {
    const source = await PDFDocument.create()
    for (let i = 0; i < 3; i++) source.addPage([300, 400]).drawText(`page ${i + 1}`, { x: 20, y: 20, size: 12 })
    if (password) source.encrypt({ userPassword: password, ownerPassword: 'owner' })
    const original = await source.save()
    const digest = 'c0'.repeat(32)
    adapter.pickPdf.mockResolvedValueOnce({ name: 'contract.pdf', bytes: original.slice(), path: '/docs/contract.pdf', digest: Promise.resolve(digest) })
    await openFromPicker()
    if (password) {
      expect(useDocument.getState().status).toBe('password')
      await useDocument.getState().unlock(password)
    }
    expect(useDocument.getState().status).toBe('ready')
    const pdf = useDocument.getState().pdf!
    for (let n = 1; n <= pdf.numPages; n++) {
      const page = await pdf.getPage(n)
      const canvas = document.createElement('canvas')
      await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport: page.getViewport({ scale: 1.5 }) }).promise
      page.cleanup()
    }
    const picture = document.createElement('canvas')
    picture.width = 30
    picture.height = 10
    picture.getContext('2d')!.fillRect(0, 0, 30, 10)
    useDocument.getState().addStamp({ page: 3, kind: 'signature', image: picture.toDataURL('image/png'), ratio: 3, x: 20, y: 40, width: 90, height: 30 })
    const saved = 'ab'.repeat(32)
    const { written, appended, given } = await saveCapturing(saved)
    if (kind === 'update') {
      // The reopened copy took the original's memory over: no second whole copy stays in the page.
      expect(given!.byteLength).toBe(0)
      // The original and its update are handed over apart, never joined for the save, and the host
      // is told the digest it took when reading.
      expect(written).toBeNull()
      expect(appended!.base).toEqual({ path: '/docs/contract.pdf', length: original.length, sha256: digest })
      expect(appended!.source).toEqual(original)
      expect(appended!.update.length).toBeLessThan(original.length)
      // The copy reopens as exactly the original followed by the update.
      const reopened = await useDocument.getState().originalBytes()
      expect(reopened.subarray(0, original.length)).toEqual(original)
      expect(reopened.subarray(original.length)).toEqual(appended!.update)
    } else {
      // Written whole: nothing of the original is copied.
      expect(appended).toBeNull()
      expect(written!.subarray(0, 5)).toEqual(new TextEncoder().encode('%PDF-'))
    }
    // The copy reopened without a password, shows its three pages and keeps the host's digest of it.
    expect(useDocument.getState()).toMatchObject({ status: 'ready', password: null, file: { name: 'contract - signed.pdf', origin: { kind: 'local', path: '/docs/contract - signed.pdf' }, sha256: saved } })
    expect(useDocument.getState().pdf?.numPages).toBe(3)
  })

  it('signing a copy just saved appends to it, with the digest the save answered', async () => {
    const original = await makePdf(2)
    adapter.pickPdf.mockResolvedValueOnce({ name: 'contract.pdf', bytes: original.slice(), path: '/docs/contract.pdf', digest: Promise.resolve('c0'.repeat(32)) })
    await openFromPicker()
    const stamp = { page: 1, kind: 'textbox' as const, image: '', ratio: 0, x: 20, y: 30, width: 120, height: 22, text: 'Approved' }
    useDocument.getState().addStamp(stamp)
    const first = (await saveCapturing('ab'.repeat(32))).appended!
    const firstCopy = new Uint8Array([...first.source, ...first.update])

    useDocument.getState().addStamp({ ...stamp, page: 2, text: 'Approved again' })
    const second = (await saveCapturing('cd'.repeat(32))).appended!
    expect(second.base).toEqual({ path: '/docs/contract - signed.pdf', length: firstCopy.length, sha256: 'ab'.repeat(32) })
    expect(second.source).toEqual(firstCopy)
    expect(second.update.length).toBeGreaterThan(0)
    expect(useDocument.getState().file).toEqual({ name: 'contract - signed.pdf', origin: { kind: 'local', path: '/docs/contract - signed.pdf' }, sha256: 'cd'.repeat(32) })
    expect(useDocument.getState().pdf?.numPages).toBe(2)
  })

  it('an unsigned copy keeps the current document and is ignored while another operation runs', async () => {
    await openContract(await makePdf())
    const before = useDocument.getState().generation
    adapter.saveFile.mockResolvedValueOnce({ name: 'contract.pdf', path: '/tmp/contract.pdf' })
    await saveCopy()
    expect(adapter.saveFile.mock.calls[0][1]).toBe('contract.pdf')
    expect(useDocument.getState().generation).toBe(before)
    expect(lastToast().title).toEqual(saveTexts.fileSaved)

    useBusy.setState({ busy: { en: 'Exporting…', he: 'מייצא…' } })
    await saveCopy()
    useBusy.setState({ busy: null })
    expect(adapter.saveFile).toHaveBeenCalledTimes(1)
  })
})
