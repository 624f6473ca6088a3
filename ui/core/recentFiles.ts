// The recently opened local files, most recent first, kept in local storage.
import { create } from 'zustand'

export const RECENT_KEY = 'nibora.recent'
export const RECENT_LIMIT = 12

export type RecentFile = {
  path: string
  name: string
  openedAt: number
  bookmark?: string
}

/** Keeps only entries with a text path; anything unreadable gives an empty list. */
export function parseRecent(raw: string | null): RecentFile[] {
  if (!raw) return []
  let value: unknown
  try {
    value = JSON.parse(raw)
  } catch {
    return []
  }
  if (!Array.isArray(value)) return []
  const files: RecentFile[] = []
  for (const entry of value) {
    if (!entry || typeof entry !== 'object' || typeof entry.path !== 'string') continue
    const file: RecentFile = {
      path: entry.path,
      name: typeof entry.name === 'string' ? entry.name : entry.path,
      openedAt: typeof entry.openedAt === 'number' ? entry.openedAt : 0,
    }
    if (typeof entry.bookmark === 'string') file.bookmark = entry.bookmark
    files.push(file)
  }
  return files.slice(0, RECENT_LIMIT)
}

function readStored(): RecentFile[] {
  try {
    return parseRecent(localStorage.getItem(RECENT_KEY))
  } catch {
    return []
  }
}

function store(files: RecentFile[]) {
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(files))
  } catch {
    // Full or disabled storage: the list holds for this run only.
  }
}

type RecentStore = {
  files: RecentFile[]
  add: (entry: { path: string; name: string; bookmark?: string | null }) => void
  remove: (path: string) => void
  clear: () => void
}

export const useRecent = create<RecentStore>()((set, get) => ({
  files: readStored(),
  add: ({ path, name, bookmark }) => {
    const rest = get().files
    const kept = bookmark ?? rest.find((file) => file.path === path)?.bookmark
    const entry: RecentFile = { path, name, openedAt: Date.now() }
    if (kept) entry.bookmark = kept
    const files = [entry, ...rest.filter((file) => file.path !== path)].slice(0, RECENT_LIMIT)
    store(files)
    set({ files })
  },
  remove: (path) => {
    const files = get().files.filter((file) => file.path !== path)
    store(files)
    set({ files })
  },
  clear: () => {
    store([])
    set({ files: [] })
  },
}))
