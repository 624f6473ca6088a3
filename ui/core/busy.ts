// The busy indicator: at most one long user operation runs at a time.
import { create } from 'zustand'
import type { Bilingual } from './lang'

type BusyStore = { busy: Bilingual | null }

export const useBusy = create<BusyStore>()(() => ({ busy: null }))

/**
 * Runs `task` under the busy text and passes its result back; while another task holds the
 * indicator it does nothing at all and resolves to undefined.
 */
export async function runBusy<T>(text: Bilingual, task: () => Promise<T> | T): Promise<T | undefined> {
  if (useBusy.getState().busy) return undefined
  useBusy.setState({ busy: text })
  try {
    return await task()
  } finally {
    useBusy.setState({ busy: null })
  }
}
