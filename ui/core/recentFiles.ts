// The recently opened local files, most recent first, kept in local storage and, on the desktop,
// also in a copy the host writes to the disk at once.
import { create } from 'zustand'
import { platform } from './platform'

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

/**
 * A durable copy of the list. The web view writes local storage to the disk only some time after a
 * change, so an app that ends abruptly just after a file opened would lose the entry without it.
 */
export type RecentCopy = {
  read: () => Promise<string | null>
  write: (list: string) => Promise<void>
}

let copy: RecentCopy | null = null
// The list last given to the copy while a write runs; written next, older ones are skipped.
let nextWrite: string | null = null
let writing = false
// Whether the list changed in this run; only an unchanged list is replaced by the copy at start.
let changed = false

async function writeCopy(list: string) {
  nextWrite = list
  if (writing || !copy) return
  writing = true
  // One write at a time, in order: the copy always ends with the latest list.
  while (nextWrite !== null) {
    const next = nextWrite
    nextWrite = null
    try {
      await copy.write(next)
    } catch (error) {
      console.warn('recent files:', error)
    }
  }
  writing = false
}

function store(files: RecentFile[]) {
  changed = true
  const list = JSON.stringify(files)
  try {
    localStorage.setItem(RECENT_KEY, list)
  } catch {
    // Full or disabled storage: the list holds for this run only.
  }
  void writeCopy(list)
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

/**
 * Keeps the list in `durable` from now on. Its list is taken at start when it differs from the one
 * local storage gave (local storage lost the last changes before the app ended), unless the list
 * changed meanwhile; without a list there, it gets the current one.
 */
export async function keepRecentIn(durable: RecentCopy): Promise<void> {
  copy = durable
  let stored: string | null
  try {
    stored = await durable.read()
  } catch (error) {
    // Unknown: the copy is left as it is until the list next changes.
    console.warn('recent files:', error)
    return
  }
  if (changed) return
  const current = JSON.stringify(useRecent.getState().files)
  if (stored === null) {
    void writeCopy(current)
    return
  }
  const files = parseRecent(stored)
  if (JSON.stringify(files) === current) return
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify(files))
  } catch {
    // Full or disabled storage: the list holds for this run only.
  }
  useRecent.setState({ files })
}

if (platform.recentCopy) void keepRecentIn(platform.recentCopy)
