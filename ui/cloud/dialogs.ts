// Open state of the cloud dialogs.
import { create } from 'zustand'

type ServerDialogStore = { open: boolean; show: () => void; close: () => void }

export const useServerDialog = create<ServerDialogStore>()((set) => ({
  open: false,
  show: () => set({ open: true }),
  close: () => set({ open: false }),
}))

export type AfterSignIn = 'send'

type SignInDialogStore = {
  open: boolean
  then: AfterSignIn | null
  show: (then?: AfterSignIn) => void
  close: () => void
}

/** The sign-in dialog, opened by flows that need an organisation; `then` says what runs after. */
export const useSignInDialog = create<SignInDialogStore>()((set) => ({
  open: false,
  then: null,
  show: (then) => set({ open: true, then: then ?? null }),
  close: () => set({ open: false, then: null }),
}))

const continuations: Partial<Record<AfterSignIn, () => void>> = {}

/** The flow that runs again once the sign-in dialog has an organisation (the send flow registers itself). */
export function continueAfterSignIn(then: AfterSignIn, run: () => void): void {
  continuations[then] = run
}

export function runAfterSignIn(then: AfterSignIn): void {
  continuations[then]?.()
}
