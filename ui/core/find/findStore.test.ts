import { describe, expect, it } from 'vitest'
import { currentOrdinal, stepMatch } from './findStore'

describe('moving between matches', () => {
  const counts = [2, 0, 0, 3, 1]
  it.each<[string, { page: number; index: number } | null, 1 | -1, number, { page: number; index: number } | null]>([
    ['next within a page', { page: 1, index: 0 }, 1, 1, { page: 1, index: 1 }],
    ['next skips pages without matches', { page: 1, index: 1 }, 1, 1, { page: 4, index: 0 }],
    ['next wraps from the last match to the first', { page: 5, index: 0 }, 1, 1, { page: 1, index: 0 }],
    ['previous wraps from the first match to the last', { page: 1, index: 0 }, -1, 1, { page: 5, index: 0 }],
    ['previous goes to the last match of the page before', { page: 4, index: 0 }, -1, 1, { page: 1, index: 1 }],
    ['the first match on or after the page in view', null, 1, 3, { page: 4, index: 0 }],
    ['from the view past the last match, wrapping', null, 1, 6, { page: 1, index: 0 }],
    ['backwards from the view: the last match before it', null, -1, 4, { page: 1, index: 1 }],
  ])('%s', (_name, current, step, from, expected) => {
    expect(stepMatch(counts, current, step, from)).toEqual(expected)
  })

  it('finds nothing without matches, and counts the ordinal across pages', () => {
    expect(stepMatch([0, 0], null, 1)).toBeNull()
    expect(currentOrdinal(counts, { page: 4, index: 2, seq: 1 })).toBe(5)
    expect(currentOrdinal(counts, null)).toBe(0)
  })
})
