// The assistant store: the one conversation (in memory only), the document it belongs to, and the
// proposals the pages preview.
import { create, type StoreApi, type UseBoundStore } from 'zustand'
import type { DoneEntry, Entry, FillProposal } from './rules'

export type AssistantStore = {
  documentId: string | null
  entries: Entry[]
  pending: FillProposal[]
  /** A conversation for this document: a different document starts an empty one, the same keeps it. */
  start: (documentId: string) => void
  add: (entry: Entry) => void
  /** Merges the change into the entry with this id, only while that entry is `done`. */
  update: (id: string, change: Partial<Omit<DoneEntry, 'state' | 'id'>>) => void
  replace: (id: string, entry: Entry) => void
  setPending: (pending: FillProposal[]) => void
}

export type AssistantStoreApi = UseBoundStore<StoreApi<AssistantStore>>

export function createAssistantStore(): AssistantStoreApi {
  return create<AssistantStore>()((set, get) => ({
    documentId: null,
    entries: [],
    pending: [],
    start: (documentId) => {
      if (get().documentId !== documentId) set({ documentId, entries: [], pending: [] })
    },
    add: (entry) => set((s) => ({ entries: [...s.entries, entry] })),
    update: (id, change) =>
      set((s) =>
        s.entries.some((entry) => entry.id === id && entry.state === 'done')
          ? { entries: s.entries.map((entry) => (entry.id === id && entry.state === 'done' ? { ...entry, ...change } : entry)) }
          : s,
      ),
    replace: (id, entry) =>
      set((s) => (s.entries.some((e) => e.id === id) ? { entries: s.entries.map((e) => (e.id === id ? entry : e)) } : s)),
    setPending: (pending) => set({ pending }),
  }))
}
