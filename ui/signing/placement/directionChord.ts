// The direction chord: Ctrl + right Shift makes the focused text field right to left, Ctrl + left Shift
// left to right, as long as no other key was pressed while the two were held.
import type { Direction } from '../../core/lang'
import { isTextField } from '../../core/textFields'

/** Sent to the focused text field when the chord sets its direction; `detail` is the direction. */
export const directionEvent = 'nibora-dir'
export type DirectionEvent = CustomEvent<Direction>

type Side = 'left' | 'right'
type KeyInfo = { key: string; code?: string; location?: number }

/** Which side a modifier key is on; a key that reports no side counts as left. */
function sideOf(event: KeyInfo): Side {
  return event.location === 2 || event.code?.endsWith('Right') ? 'right' : 'left'
}

/**
 * The chord's memory of held keys. `keyDown` and `keyUp` return the direction to apply when the chord
 * completes, otherwise null.
 */
export function createDirectionChord() {
  let shift: Side | null = null
  let control = false
  let spoiled = false

  const bothHeld = () => shift !== null && control

  return {
    keyDown(event: KeyInfo): void {
      const before = bothHeld()
      if (event.key === 'Shift') shift = sideOf(event)
      else if (event.key === 'Control') control = true
      else if (shift !== null || control) spoiled = true
      if (!before && bothHeld()) spoiled = false
    },
    keyUp(event: KeyInfo): Direction | null {
      if (event.key !== 'Shift' && event.key !== 'Control') return null
      let result: Direction | null = null
      if (bothHeld() && !spoiled) {
        result = shift === 'right' ? 'rtl' : 'ltr'
        // Releasing the second key of the chord does nothing.
        spoiled = true
      }
      if (event.key === 'Shift') shift = null
      else control = false
      return result
    },
    reset(): void {
      shift = null
      control = false
    },
  }
}

/**
 * Watches the keyboard window-wide, ahead of every other key handler, and applies the chord to the focused
 * text field. Returns the function that stops watching.
 */
export function installDirectionChord(target: Window = window): () => void {
  const chord = createDirectionChord()
  const down = (event: KeyboardEvent) => chord.keyDown(event)
  const up = (event: KeyboardEvent) => {
    const dir = chord.keyUp(event)
    const field = target.document.activeElement
    if (!dir || !isTextField(field)) return
    field.dir = dir
    field.dispatchEvent(new CustomEvent<Direction>(directionEvent, { detail: dir }))
  }
  const blur = () => chord.reset()
  target.addEventListener('keydown', down, true)
  target.addEventListener('keyup', up, true)
  target.addEventListener('blur', blur)
  return () => {
    target.removeEventListener('keydown', down, true)
    target.removeEventListener('keyup', up, true)
    target.removeEventListener('blur', blur)
  }
}
