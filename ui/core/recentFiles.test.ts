import { beforeEach, describe, expect, it, vi } from 'vitest'
import { parseRecent, RECENT_KEY, useRecent, type RecentFile } from './recentFiles'

describe('parseRecent', () => {
  it.each([
    ['nothing stored', null, []],
    ['not JSON', '{oops', []],
    ['an object, not a list', '{"path":"/a.pdf"}', []],
    ['a list of non-records', '[1, "x", null]', []],
  ])('gives an empty list for %s', (_case, raw, expected) => {
    expect(parseRecent(raw)).toEqual(expected)
  })

  it('keeps only entries whose path is a text', () => {
    const raw = JSON.stringify([
      { path: '/a.pdf', name: 'a.pdf', openedAt: 5, bookmark: 'bm' },
      { path: 7, name: 'bad.pdf' },
      { name: 'no-path.pdf' },
      { path: '/b.pdf', name: 'b.pdf', openedAt: 3 },
    ])
    expect(parseRecent(raw)).toEqual([
      { path: '/a.pdf', name: 'a.pdf', openedAt: 5, bookmark: 'bm' },
      { path: '/b.pdf', name: 'b.pdf', openedAt: 3 },
    ])
  })
})

describe('useRecent', () => {
  beforeEach(() => {
    localStorage.clear()
    useRecent.getState().clear()
  })

  const paths = () => useRecent.getState().files.map((file) => file.path)
  const stored = () => JSON.parse(localStorage.getItem(RECENT_KEY)!).map((file: { path: string }) => file.path)

  it('puts the newest first, moves a reopened path to the front and keeps twelve', () => {
    const { add } = useRecent.getState()
    for (let i = 1; i <= 13; i++) add({ path: `/docs/${i}.pdf`, name: `${i}.pdf` })
    expect(paths()).toHaveLength(12)
    expect(paths()[0]).toBe('/docs/13.pdf')
    expect(paths()).not.toContain('/docs/1.pdf')

    add({ path: '/docs/5.pdf', name: '5.pdf' })
    expect(paths()[0]).toBe('/docs/5.pdf')
    expect(paths().filter((p) => p === '/docs/5.pdf')).toHaveLength(1)
    expect(paths()).toHaveLength(12)
    expect(stored()).toEqual(paths())
  })

  it('refreshes the time and keeps an earlier bookmark when none is given', () => {
    const now = vi.spyOn(Date, 'now')
    now.mockReturnValue(1000)
    useRecent.getState().add({ path: '/a.pdf', name: 'a.pdf', bookmark: 'ref-1' })
    now.mockReturnValue(2000)
    useRecent.getState().add({ path: '/a.pdf', name: 'a.pdf' })
    useRecent.getState().add({ path: '/b.pdf', name: 'b.pdf', bookmark: null })
    now.mockRestore()
    expect(useRecent.getState().files).toEqual([
      { path: '/b.pdf', name: 'b.pdf', openedAt: expect.any(Number) },
      { path: '/a.pdf', name: 'a.pdf', openedAt: 2000, bookmark: 'ref-1' },
    ])
    expect('bookmark' in useRecent.getState().files[0]).toBe(false)
  })

  it('removes one path and clears, saving each change', () => {
    const { add, remove, clear } = useRecent.getState()
    add({ path: '/a.pdf', name: 'a.pdf' })
    add({ path: '/b.pdf', name: 'b.pdf' })
    remove('/a.pdf')
    expect(paths()).toEqual(['/b.pdf'])
    expect(stored()).toEqual(['/b.pdf'])
    clear()
    expect(paths()).toEqual([])
    expect(stored()).toEqual([])
  })

  it('keeps working in memory when storage refuses to write', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    useRecent.getState().add({ path: '/a.pdf', name: 'a.pdf' })
    setItem.mockRestore()
    expect(paths()).toEqual(['/a.pdf'])
  })
})

describe('the durable copy', () => {
  // Each case starts from a fresh module, as the interface does at start.
  async function fresh(storedList: RecentFile[] | null) {
    localStorage.clear()
    if (storedList) localStorage.setItem(RECENT_KEY, JSON.stringify(storedList))
    vi.resetModules()
    return import('./recentFiles')
  }
  const entry = (path: string): RecentFile => ({ path, name: path.slice(1), openedAt: 1 })
  function fakeCopy(list: string | null) {
    const writes: string[] = []
    let running = 0
    let mostAtOnce = 0
    const pending: (() => void)[] = []
    let answerRead: (list: string | null) => void = () => {}
    const read = new Promise<string | null>((resolve) => (answerRead = resolve))
    return {
      writes,
      mostAtOnce: () => mostAtOnce,
      answerRead: () => answerRead(list),
      finishWrites: async () => {
        while (pending.length) {
          pending.shift()!()
          await new Promise((r) => setTimeout(r, 0))
        }
      },
      copy: {
        read: () => read,
        write: (next: string) => {
          writes.push(next)
          mostAtOnce = Math.max(mostAtOnce, ++running)
          return new Promise<void>((resolve) => pending.push(() => (running--, resolve())))
        },
      },
    }
  }

  it('takes the copy at start when local storage lost the last change', async () => {
    const module = await fresh([entry('/old.pdf')])
    const fake = fakeCopy(JSON.stringify([entry('/new.pdf'), entry('/old.pdf')]))
    const kept = module.keepRecentIn(fake.copy)
    fake.answerRead()
    await kept
    expect(module.useRecent.getState().files.map((f) => f.path)).toEqual(['/new.pdf', '/old.pdf'])
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)[0].path).toBe('/new.pdf')
    expect(fake.writes).toEqual([])
  })

  it('keeps a change made while the copy was read, and writes every change in order, the latest last', async () => {
    const module = await fresh([entry('/old.pdf')])
    const fake = fakeCopy(JSON.stringify([entry('/stale.pdf')]))
    const kept = module.keepRecentIn(fake.copy)
    module.useRecent.getState().add({ path: '/a.pdf', name: 'a.pdf' })
    fake.answerRead()
    await kept
    module.useRecent.getState().add({ path: '/b.pdf', name: 'b.pdf' })
    module.useRecent.getState().remove('/old.pdf')
    await fake.finishWrites()
    const paths = (list: string) => JSON.parse(list).map((f: RecentFile) => f.path)
    expect(module.useRecent.getState().files.map((f) => f.path)).toEqual(['/b.pdf', '/a.pdf'])
    // One write at a time; the ones overtaken while another ran are skipped.
    expect(fake.mostAtOnce()).toBe(1)
    expect(fake.writes.map(paths)).toEqual([['/a.pdf', '/old.pdf'], ['/b.pdf', '/a.pdf']])
  })

  it('gives a copy that has no list the one local storage holds, and survives a failed write', async () => {
    const module = await fresh([entry('/old.pdf')])
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const written: string[] = []
    await module.keepRecentIn({
      read: async () => null,
      write: async (list) => {
        written.push(list)
        if (written.length === 1) throw new Error('disk full')
      },
    })
    await new Promise((r) => setTimeout(r, 0))
    module.useRecent.getState().add({ path: '/a.pdf', name: 'a.pdf' })
    await new Promise((r) => setTimeout(r, 0))
    expect(written.map((list) => JSON.parse(list).length)).toEqual([1, 2])
    expect(warn).toHaveBeenCalledWith('recent files:', expect.any(Error))
    warn.mockRestore()
  })
})
