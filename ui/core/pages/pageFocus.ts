// The keyboard focus for the page list, so that Page Down, Space and the arrows scroll it at once.
import { isTextField } from '../textFields'

/** Focuses the page list, unless the user is typing in a field or a dialog is open. */
export function focusPageView(view = document.querySelector<HTMLElement>('.page-viewport')): void {
  if (!view || isTextField(document.activeElement)) return
  if (document.querySelector('[role="dialog"][aria-modal="true"]')) return
  view.focus({ preventScroll: true })
}
