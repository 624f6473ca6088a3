import { beforeEach, describe, expect, it, vi } from 'vitest'
import { parseRecent, RECENT_KEY, useRecent } from './recentFiles'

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
