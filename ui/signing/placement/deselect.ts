// A press anywhere outside the stamps' own elements clears the selection.
import { useDocument } from '../../core/documentStore'
import { useView } from '../../core/viewStore'

/** Marks an element (box, toolbar, handle, remove button) as part of a stamp. */
export const stampPartAttribute = 'data-stamp'

export function isInsideStamp(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(`[${stampPartAttribute}]`) !== null
}

/** Watches pointer presses window-wide, ahead of every other handler; returns the function that stops it. */
export function installDeselectOnOutsidePress(target: Window = window): () => void {
  const onPress = (event: PointerEvent) => {
    if (useView.getState().placing) return
    const { selectedId, select } = useDocument.getState()
    if (selectedId === null || isInsideStamp(event.target)) return
    select(null)
  }
  target.addEventListener('pointerdown', onPress, true)
  return () => target.removeEventListener('pointerdown', onPress, true)
}
