// Saving a copy against the real document store, PDF.js and PDF writer, with a stand-in platform adapter.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { adapter, makePdf, openContract, resetFlows } from '../core/testing/flows'

vi.mock('../core/platform', () => import('../core/testing/standInPlatform').then((m) => m.platformModule))

const { saveCopy, saveTexts } = await import('./saveCopy')
const { useDocument } = await import('../core/documentStore')
const { useRecent } = await import('../core/recentFiles')
const { useToasts } = await import('../core/toasts')
const { useBusy } = await import('../core/busy')

const lastToast = () => useToasts.getState().items.at(-1)!

const emptyTextBox = { page: 1, kind: 'textbox' as const, image: '', ratio: 0, x: 10, y: 10, width: 100, height: 22, text: '  ' }

beforeEach(resetFlows)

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
    expect(lastToast().title).toEqual(saveTexts.saveFailed)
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
    expect(saved.title).toEqual(saveTexts.signedSaved)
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
    expect(lastToast().title).toEqual(saveTexts.fileSaved)

    useBusy.setState({ busy: { en: 'Exporting…', he: 'מייצא…' } })
    await saveCopy()
    useBusy.setState({ busy: null })
    expect(adapter.saveFile).toHaveBeenCalledTimes(1)
  })
})
