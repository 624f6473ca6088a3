// The update store against a stand-in host update service, with the real toasts, confirm dialog and document store.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DownloadEvent, HostUpdater, UpdateHandle } from './hostUpdater'
import { checkForUpdates, installUpdate, setUpdateSurroundings, startUpdates, useUpdates } from './updateStore'
import { useToasts } from '../toasts'
import { useConfirm } from '../confirm'
import { useDocument } from '../documentStore'

let nextRid = 1
const handle = (version: string): UpdateHandle => ({
  rid: nextRid++, version, currentVersion: '0.1.15', date: null, body: 'Fixes', rawJson: { version },
})

function fakeHost() {
  return {
    version: vi.fn(async () => '0.1.15'),
    check: vi.fn(async (_timeoutMs: number): Promise<UpdateHandle | null> => null),
    downloadAndInstall: vi.fn(async (_h: UpdateHandle, _on: (e: DownloadEvent) => void) => {}),
    close: vi.fn(async (_h: UpdateHandle) => {}),
    restart: vi.fn(async () => {}),
    log: vi.fn((_message: string) => {}),
  } satisfies HostUpdater
}

const toastTitles = () => useToasts.getState().items.map((t) => t.title.en)
let host = fakeHost()

beforeEach(() => {
  host = fakeHost()
  setUpdateSurroundings({ kind: 'desktop', selfUpdates: true, host })
  useUpdates.setState({ current: '0.1.15', update: null, phase: 'idle', progress: null, checking: false })
  useToasts.setState({ items: [] })
  useDocument.setState({ stamps: [] })
})
afterEach(() => vi.useRealTimers())

describe('checks', () => {
  it('a version equal to the running one: silent when automatic, "You\'re up to date" when asked', async () => {
    await checkForUpdates()
    expect(useUpdates.getState()).toMatchObject({ update: null, phase: 'idle', checking: false })
    expect(toastTitles()).toEqual([])

    await checkForUpdates(true)
    expect(toastTitles()).toEqual(["You're up to date"])
    expect(useToasts.getState().items[0].body?.en).toBe('Nibora 0.1.15')
    expect(useUpdates.getState().checking).toBe(false)
  })

  it('two checks finding 0.2.0 log it once and release the replaced handle', async () => {
    const first = handle('0.2.0')
    const second = handle('0.2.0')
    host.check.mockResolvedValueOnce(first).mockResolvedValueOnce(second).mockResolvedValueOnce(null)
    await checkForUpdates()
    await checkForUpdates()
    expect(host.log.mock.calls).toEqual([['update available: 0.2.0']])
    expect(host.close).toHaveBeenCalledWith(first)
    expect(useUpdates.getState()).toMatchObject({ update: second, phase: 'available' })
    expect(toastTitles()).toEqual([])
    // A later automatic check that finds nothing keeps the offer.
    await checkForUpdates()
    expect(useUpdates.getState().update).toBe(second)
  })

  it('a manual check that finds an update offers "Update now"; a failed one says so', async () => {
    host.check.mockResolvedValueOnce(handle('0.2.0')).mockRejectedValueOnce(new Error('offline'))
    await checkForUpdates(true)
    const found = useToasts.getState().items.at(-1)!
    expect(found.title.en).toBe('A new version is out: 0.2.0')
    expect(found.action?.label.en).toBe('Update now')
    await checkForUpdates(true)
    expect(toastTitles().at(-1)).toBe("Couldn't check for updates")
    expect(host.log).toHaveBeenLastCalledWith('update check: offline')
    expect(useUpdates.getState().phase).toBe('available')
  })

  it('the desktop checks 5 s after start and every 6 hours; the web variant schedules nothing', async () => {
    vi.useFakeTimers()
    const stop = startUpdates()
    await vi.advanceTimersByTimeAsync(4_999)
    expect(host.check).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(host.check).toHaveBeenCalledWith(30_000)
    await vi.advanceTimersByTimeAsync(21_600_000)
    expect(host.check).toHaveBeenCalledTimes(2)
    stop()

    const web = fakeHost()
    setUpdateSurroundings({ kind: 'web', selfUpdates: false, host: null })
    useUpdates.setState({ current: null })
    const stopWeb = startUpdates()
    await vi.advanceTimersByTimeAsync(2 * 21_600_000)
    await checkForUpdates(true)
    expect(web.check).not.toHaveBeenCalled()
    expect(useUpdates.getState().current).toBeNull()
    stopWeb()
  })
})

describe('install', () => {
  const events = (list: DownloadEvent[], seen: Array<number | null | string>) =>
    async (_h: UpdateHandle, on: (e: DownloadEvent) => void) => {
      for (const e of list) {
        on(e)
        seen.push(useUpdates.getState().phase === 'installing' ? 'installing' : useUpdates.getState().progress)
      }
    }

  it('without a content length progress stays empty until Finished; with one it is a share', async () => {
    const seen: Array<number | null | string> = []
    host.downloadAndInstall.mockImplementationOnce(events([
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ], seen))
    useUpdates.setState({ update: handle('0.2.0'), phase: 'available' })
    await installUpdate()
    expect(seen).toEqual([null, null, null, 'installing'])
    expect(host.restart).toHaveBeenCalledTimes(1)

    const shares: Array<number | null | string> = []
    host.downloadAndInstall.mockImplementationOnce(events([
      { event: 'Started', data: { contentLength: 40 } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Progress', data: { chunkLength: 50 } },
    ], shares))
    useUpdates.setState({ phase: 'available' })
    await installUpdate()
    expect(shares).toEqual([null, 0.25, 1])
  })

  it.each([
    ['a tampered download', "the update's signature is not valid: the signature does not match the downloaded file"],
    ['another key', "the update's signature is not valid: the signature was made with another key than the update key"],
    ['a truncated file', 'the download was cut short'],
  ])('%s installs nothing and shows the failed toast', async (_what, reason) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    host.downloadAndInstall.mockRejectedValueOnce(new Error(reason))
    const offered = handle('0.2.0')
    useUpdates.setState({ update: offered, phase: 'available' })
    await installUpdate()
    expect(host.restart).not.toHaveBeenCalled()
    expect(useUpdates.getState()).toMatchObject({ phase: 'failed', progress: null, update: offered })
    expect(toastTitles()).toEqual(["The update wasn't installed"])
    expect(warn).toHaveBeenCalledWith('update install:', expect.objectContaining({ message: reason }))
    warn.mockRestore()
  })

  it('"Update now" with unsaved stamps asks first; declining keeps the offer', async () => {
    useDocument.setState({ stamps: [{ id: 'stm_1' }] as unknown as ReturnType<typeof useDocument.getState>['stamps'] })
    useUpdates.setState({ update: handle('0.2.0'), phase: 'available' })
    const running = installUpdate()
    await vi.waitFor(() => expect(useConfirm.getState().q).not.toBeNull())
    useConfirm.getState().answer(false)
    await running
    expect(host.downloadAndInstall).not.toHaveBeenCalled()
    expect(useUpdates.getState().phase).toBe('available')

    const again = installUpdate()
    await vi.waitFor(() => expect(useConfirm.getState().q).not.toBeNull())
    useConfirm.getState().answer(true)
    await again
    expect(host.downloadAndInstall).toHaveBeenCalledTimes(1)
  })
})
