// Fixed places in the shell that the parts above the core fill (the cloud panel, the account menu,
// the cloud dialogs), so the core never imports them. Filled once, before the first render.
import type { ComponentType } from 'react'
import type { RenderPageOverlay } from './pages/Page'

export type ShellSlots = {
  /** The home screen's second column. */
  homeAside?: ComponentType
  /** At the end of the toolbar, after the language switch. */
  toolbarEnd?: ComponentType
  /** Dialogs drawn above the screens, below the confirm dialog and the toasts. */
  dialogs?: ComponentType
  /** The toolbar's document buttons, before the Sign menu (the cloud's upload button). */
  toolbarDocument?: ComponentType
  /** Replaces the toolbar's plain Sign menu (the cloud gives it the send flow). */
  signMenu?: ComponentType
  /** Replaces the plain signatures panel (the cloud adds the organisation's signatures). */
  signaturesPanel?: ComponentType
  /** The side panel shown instead of the signatures panel while the view's `ai` flag is on. */
  assistantPanel?: ComponentType
  /** A layer of each page drawn under the placed items (the assistant's fill previews). */
  pageUnderlay?: RenderPageOverlay
}

const slots: ShellSlots = {}

export function fillShellSlots(filled: ShellSlots): void {
  Object.assign(slots, filled)
}

export const shellSlots: Readonly<ShellSlots> = slots
