import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { dismissToast, toast, useToasts } from './toasts'

const title = (n: number) => ({ en: `t${n}`, he: `ה${n}` })
const shownTitles = () => useToasts.getState().items.map((item) => item.title.en)

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    useToasts.setState({ items: [] })
  })
  afterEach(() => vi.useRealTimers())

  it('keeps only the newest four, and a pushed-out toast timer removes nothing', () => {
    const ids = [1, 2, 3, 4, 5].map((n) => toast('info', title(n)))
    expect(shownTitles()).toEqual(['t2', 't3', 't4', 't5'])
    expect(ids[0]).toMatch(/^t_[0-9a-f]{12}$/)
    // The timer of the pushed-out t1 fires with the others and must not remove anything else.
    const extra = toast('info', title(6), { ms: 60_000 })
    expect(shownTitles()).toEqual(['t3', 't4', 't5', 't6'])
    vi.advanceTimersByTime(4_500)
    expect(useToasts.getState().items.map((item) => item.id)).toEqual([extra])
  })

  it.each([
    ['error', undefined, 7_000],
    ['success', undefined, 4_500],
    ['info', undefined, 4_500],
    ['error', 8_000, 8_000],
  ] as const)('a %s toast with ms %s stays %i ms', (tone, ms, stays) => {
    toast(tone, title(1), { ms })
    vi.advanceTimersByTime(stays - 1)
    expect(shownTitles()).toEqual(['t1'])
    vi.advanceTimersByTime(1)
    expect(shownTitles()).toEqual([])
  })

  it('dismisses by id and keeps the fields as given', () => {
    const run = vi.fn()
    const a = toast('success', title(1), { body: title(9), action: { label: title(8), run } })
    toast('error', title(2))
    dismissToast(a)
    dismissToast(a)
    expect(shownTitles()).toEqual(['t2'])
    expect(useToasts.getState().items[0]).toMatchObject({ tone: 'error', body: null, action: null })
  })
})
