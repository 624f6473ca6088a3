// The find bar's state: the query, how many matches each page holds, which one is current, and how
// far a running search has come.
import { create } from 'zustand'

/** The current match: its page and its number among that page's matches (from 0). */
export type FindCurrent = { page: number; index: number; seq: number }

export type FindStore = {
  open: boolean
  query: string
  /** Matches per page (index = page − 1), filled in as the search goes; empty before a search. */
  counts: number[]
  total: number
  current: FindCurrent | null
  /** Pages searched so far, and whether the search has finished. */
  searched: number
  done: boolean
  /** The finished search met no text on any page. */
  noText: boolean
  /** Asks the bar to take the focus (and select its text), even when it is already open. */
  focusSeq: number

  show: () => void
  hide: () => void
  setQuery: (query: string) => void
  /** Starts over for a new search: nothing found yet. */
  begin: () => void
  /** Records the counts of pages `from` onward, after `searched` pages. */
  report: (from: number, counts: number[], searched: number) => void
  finish: (noText: boolean) => void
  setCurrent: (current: { page: number; index: number } | null) => void
  clear: () => void
}

let seq = 0

export const useFind = create<FindStore>()((set, get) => ({
  open: false,
  query: '',
  counts: [],
  total: 0,
  current: null,
  searched: 0,
  done: false,
  noText: false,
  focusSeq: 0,

  show: () => set((s) => ({ open: true, focusSeq: s.focusSeq + 1 })),
  hide: () => set({ open: false }),
  setQuery: (query) => set({ query }),
  begin: () => set({ counts: [], total: 0, current: null, searched: 0, done: false, noText: false }),
  report: (from, counts, searched) => {
    const next = get().counts.slice()
    counts.forEach((count, i) => (next[from + i] = count))
    set({ counts: next, total: next.reduce((sum, n) => sum + (n || 0), 0), searched })
  },
  finish: (noText) => set({ done: true, noText }),
  setCurrent: (current) => set({ current: current ? { ...current, seq: ++seq } : null }),
  clear: () => set({ query: '', counts: [], total: 0, current: null, searched: 0, done: false, noText: false }),
}))

/** The 1-based number of the current match among all matches, or 0. */
export function currentOrdinal(counts: readonly number[], current: FindCurrent | null): number {
  if (!current) return 0
  let before = 0
  for (let i = 0; i < current.page - 1; i++) before += counts[i] || 0
  return before + current.index + 1
}

/**
 * The match `step` places after (or, negative, before) the current one, wrapping around the
 * document; from no current match, the first one on or after page `from` (or the last one before it).
 */
export function stepMatch(
  counts: readonly number[],
  current: { page: number; index: number } | null,
  step: 1 | -1,
  from = 1,
): { page: number; index: number } | null {
  const pages = counts.length
  const total = counts.reduce((sum, n) => sum + (n || 0), 0)
  if (total === 0) return null
  if (!current) {
    for (let k = 0; k < pages; k++) {
      const page = step > 0 ? ((from - 1 + k) % pages) + 1 : ((from - 2 - k + 2 * pages) % pages) + 1
      const n = counts[page - 1] || 0
      if (n) return { page, index: step > 0 ? 0 : n - 1 }
    }
    return null
  }
  const index = current.index + step
  if (index >= 0 && index < (counts[current.page - 1] || 0)) return { page: current.page, index }
  for (let k = 1; k <= pages; k++) {
    const page = ((current.page - 1 + step * k + pages * k) % pages) + 1
    const n = counts[page - 1] || 0
    if (n) return { page, index: step > 0 ? 0 : n - 1 }
  }
  return null
}
