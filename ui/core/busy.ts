// The busy indicator: at most one long user operation runs at a time.
import { create } from 'zustand'
import type { Bilingual } from './lang'

type BusyStore = {
  busy: Bilingual | null
  /** Every spinner stands still while the task runs (see BusyOptions.still). */
  still: boolean
}

export const useBusy = create<BusyStore>()(() => ({ busy: null, still: false }))

export type BusyOptions = {
  /**
   * Every spinner stands still while the task runs: for a task whose work waits for the window to
   * be idle (the system's print loop), which a turning spinner never lets happen where each frame
   * is drawn in software slower than the screen refreshes.
   */
  still?: boolean
}

/**
 * Runs `task` under the busy text and passes its result back; while another task holds the
 * indicator it does nothing at all and resolves to undefined.
 */
export async function runBusy<T>(text: Bilingual, task: () => Promise<T> | T, { still = false }: BusyOptions = {}): Promise<T | undefined> {
  if (useBusy.getState().busy) return undefined
  useBusy.setState({ busy: text, still })
  try {
    return await task()
  } finally {
    useBusy.setState({ busy: null, still: false })
  }
}
