import { afterEach, describe, expect, it, vi } from 'vitest'
import { pdfFileType } from '../platform'
import { createWebAdapter } from './web'

const web = createWebAdapter()
const pngType = { description: 'PNG image', extensions: ['png'], mime: 'image/png' }

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker
})

it('has no desktop-only members and refuses paths', async () => {
  expect(web).toMatchObject({ kind: 'web', cloud: false, selfUpdates: false })
  expect(web.init ?? web.log ?? web.reveal ?? web.bookmark).toBeUndefined()
  await expect(web.readPath('/a.pdf')).rejects.toThrow('Opening files by path needs the desktop app')
  expect(() => web.onOpenFiles(() => {})()).not.toThrow()
})

it('keeps secrets for the life of the tab', async () => {
  await web.secrets.set('session-token', 'abc')
  expect(sessionStorage.getItem('session-token')).toBe('abc')
  await expect(web.secrets.get('session-token')).resolves.toBe('abc')
  await web.secrets.remove('session-token')
  await expect(web.secrets.get('session-token')).resolves.toBeNull()
})

describe('saveFile', () => {
  function spyDownload() {
    const create = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:nibora/1')
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    const clicked: HTMLAnchorElement[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this)
    })
    return { create, revoke, clicked }
  }

  it('without a save picker, downloads under the suggested name and releases the address after a minute', async () => {
    vi.useFakeTimers()
    const { create, revoke, clicked } = spyDownload()
    await expect(web.saveFile(new Uint8Array([1, 2]), 'page 1.png', pngType, '/ignored/x.pdf')).resolves.toEqual({ name: 'page 1.png' })
    expect(clicked[0].download).toBe('page 1.png')
    expect((create.mock.calls[0][0] as Blob).type).toBe('image/png')
    vi.advanceTimersByTime(59_999)
    expect(revoke).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(revoke).toHaveBeenCalledWith('blob:nibora/1')
  })

  it('uses the save picker with the type, gives nothing on cancel, and downloads when the picker fails otherwise', async () => {
    const written: unknown[] = []
    const picker = vi.fn(async () => ({
      name: 'chosen.pdf',
      createWritable: async () => ({ write: async (data: unknown) => void written.push(data), close: async () => {} }),
    }))
    ;(window as { showSaveFilePicker?: unknown }).showSaveFilePicker = picker
    await expect(web.saveFile(new Uint8Array([7]), 'a.pdf', pdfFileType)).resolves.toEqual({ name: 'chosen.pdf' })
    expect(picker).toHaveBeenCalledWith({ suggestedName: 'a.pdf', types: [{ description: 'PDF', accept: { 'application/pdf': ['.pdf'] } }] })
    expect(written).toEqual([new Uint8Array([7])])

    picker.mockRejectedValueOnce(new DOMException('The user aborted a request.', 'AbortError'))
    await expect(web.saveFile(new Uint8Array([7]), 'a.pdf', pdfFileType)).resolves.toBeNull()

    const { clicked } = spyDownload()
    picker.mockRejectedValueOnce(new DOMException('blocked', 'SecurityError'))
    await expect(web.saveFile(new Uint8Array([7]), 'a.pdf', pdfFileType)).resolves.toEqual({ name: 'a.pdf' })
    expect(clicked).toHaveLength(1)
  })

  it('writes an appended copy whole: the original and its update one after the other', async () => {
    const copy = { base: { path: '/x.pdf', length: 2 }, source: new Uint8Array([1, 2]), update: new Uint8Array([3]) }
    const written: Uint8Array[] = []
    ;(window as { showSaveFilePicker?: unknown }).showSaveFilePicker = async () => ({
      name: 'copy.pdf',
      createWritable: async () => ({ write: async (data: Uint8Array) => void written.push(data), close: async () => {} }),
    })
    await expect(web.saveFile(copy, 'copy.pdf', pdfFileType)).resolves.toEqual({ name: 'copy.pdf' })
    expect(written).toEqual([copy.source, copy.update])

    delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker
    const { create } = spyDownload()
    await web.saveFile(copy, 'copy.pdf', pdfFileType)
    expect(new Uint8Array(await (create.mock.calls[0][0] as Blob).arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]))
  })
})
