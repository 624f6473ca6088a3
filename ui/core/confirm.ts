// The one yes/no question shown at a time.
import { create } from 'zustand'
import type { Bilingual } from './lang'

export type Question = {
  /** Tells questions apart, so each one gets a fresh dialog. */
  id: number
  title: Bilingual
  body: Bilingual | null
  confirm: Bilingual
  danger: boolean
  /** Delivers the answer to the asker. */
  resolve: (yes: boolean) => void
}
export type ConfirmOptions = { body?: Bilingual | null; confirm?: Bilingual; danger?: boolean }

type ConfirmStore = {
  q: Question | null
  /** Answers the pending question and closes it. */
  answer: (yes: boolean) => void
}

let asked = 0

const defaultConfirm: Bilingual = { en: 'OK', he: 'אישור' }

export const useConfirm = create<ConfirmStore>()((set, get) => ({
  q: null,
  answer: (yes) => {
    const q = get().q
    if (!q) return
    set({ q: null })
    q.resolve(yes)
  },
}))

/** Asks the user; a newer question answers the pending one "no" first. */
export function confirm(title: Bilingual, options: ConfirmOptions = {}): Promise<boolean> {
  useConfirm.getState().answer(false)
  return new Promise((resolve) => {
    useConfirm.setState({
      q: {
        id: ++asked,
        title,
        body: options.body ?? null,
        confirm: options.confirm ?? defaultConfirm,
        danger: options.danger ?? false,
        resolve,
      },
    })
  })
}
