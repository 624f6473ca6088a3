// The signatures, initials and stamps saved on this computer, kept in the UI's local database.
import { create } from 'zustand'
import { makeId } from '../core/utils'

export type SignatureKind = 'signature' | 'initials' | 'stamp'

export type SavedSignature = {
  id: string
  /** Milliseconds since 1970-01-01 UTC at the moment of saving. */
  createdAt: number
  kind: SignatureKind
  /** Never empty: the dialog gives a default name. */
  name: string
  /** Transparent PNG data URL. */
  image: string
  ratio: number
}

export type SignatureLibrary = {
  /** Newest first. */
  items: SavedSignature[]
  /** False until the first load has finished, successfully or not. */
  loaded: boolean
  load: () => Promise<void>
  add: (kind: SignatureKind, name: string, image: string, ratio: number) => Promise<SavedSignature>
  remove: (id: string) => Promise<void>
}

export const DB_NAME = 'nibora'
export const DB_VERSION = 1
export const STORE_NAME = 'signatures'

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION)
    request.onupgradeneeded = () => {
      const db = request.result
      if (!db.objectStoreNames.contains(STORE_NAME)) db.createObjectStore(STORE_NAME, { keyPath: 'id' })
    }
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error ?? new Error('the signature database could not be opened'))
    request.onblocked = () => reject(new Error('the signature database is blocked by another connection'))
  })
}

/**
 * Runs exactly one request in one transaction on the signatures store. The result is delivered
 * once the transaction has committed, and the database is closed in every case.
 */
async function runRequest<T>(mode: IDBTransactionMode, makeRequest: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDatabase()
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(STORE_NAME, mode)
      const request = makeRequest(transaction.objectStore(STORE_NAME))
      transaction.oncomplete = () => resolve(request.result)
      transaction.onerror = () => reject(request.error ?? transaction.error ?? new Error('signature database request failed'))
      transaction.onabort = () => reject(transaction.error ?? new Error('signature database transaction aborted'))
    })
  } finally {
    db.close()
  }
}

const newestFirst = (a: SavedSignature, b: SavedSignature) => b.createdAt - a.createdAt

/** A library instance; the application uses the single `useSignatures`. */
export function createSignatureLibrary() {
  return create<SignatureLibrary>()((set) => ({
    items: [],
    loaded: false,

    load: async () => {
      try {
        const records = await runRequest<SavedSignature[]>('readonly', (store) => store.getAll())
        // Keep anything added while the read was under way.
        set((state) => {
          const read = new Set(records.map((record) => record.id))
          return { items: [...records, ...state.items.filter((item) => !read.has(item.id))].sort(newestFirst), loaded: true }
        })
      } catch (error) {
        console.warn('signature library:', error)
        set({ loaded: true })
      }
    },

    add: async (kind, name, image, ratio) => {
      const record: SavedSignature = { id: makeId('sig_'), createdAt: Date.now(), kind, name, image, ratio }
      await runRequest('readwrite', (store) => store.add(record))
      set((state) => ({ items: [record, ...state.items] }))
      return record
    },

    remove: async (id) => {
      await runRequest('readwrite', (store) => store.delete(id))
      set((state) => ({ items: state.items.filter((item) => item.id !== id) }))
    },
  }))
}

export const useSignatures = createSignatureLibrary()
