// Which key does what, and when: the rules of the window-wide key handler, as a pure table.

export type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>

export type KeyContext = {
  status: 'idle' | 'loading' | 'ready' | 'password' | 'error'
  hasFile: boolean
  /** The focus is in a text input, a text area or an editable element. */
  typing: boolean
  dialogOpen: boolean
  armed: boolean
  selected: boolean
}

export type Shortcut =
  | 'open' | 'save' | 'close' | 'zoomIn' | 'zoomOut' | 'zoomReset'
  | 'disarm' | 'deselect' | 'remove' | 'nudge' | 'first' | 'last'
  | 'find' | 'findNext' | 'findPrevious' | 'print'

/** `suppress`: the key's default action is cancelled; `run`: what to do (nothing when its condition fails). */
export type KeyDecision = { suppress: boolean; run: Shortcut | null }

const none: KeyDecision = { suppress: false, run: null }

// Layouts other than Latin (Hebrew, for one) report their own letter in `key`; the physical key decides then.
const codeKeys: Record<string, string> = {
  Minus: '-', Equal: '=', NumpadSubtract: '-', NumpadAdd: '+', Numpad0: '0', Digit0: '0',
}

export function comboKey(event: Pick<KeyboardEvent, 'key' | 'code'>): string {
  const key = event.key.toLowerCase()
  if (key.length === 1 && key.charCodeAt(0) < 128) return key
  const code = event.code ?? ''
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase()
  return codeKeys[code] ?? key
}

export function decideKey(event: KeyLike, ctx: KeyContext): KeyDecision {
  const ready = ctx.status === 'ready'
  if (event.ctrlKey || event.metaKey) {
    if (event.altKey) return none
    const act = (when: boolean, run: Shortcut): KeyDecision => ({ suppress: true, run: when ? run : null })
    switch (comboKey(event)) {
      case 'o': return act(true, 'open')
      case 's': return act(ready, 'save')
      case 'w': return act(ctx.hasFile, 'close')
      case '=': case '+': return act(ready, 'zoomIn')
      case '-': return act(ready, 'zoomOut')
      case '0': return act(ready, 'zoomReset')
      case 'f': return act(ready, 'find')
      case 'g': return act(ready, event.shiftKey ? 'findPrevious' : 'findNext')
      case 'p': return act(ready, 'print')
      default: return none
    }
  }
  // F3 moves between find's matches from anywhere, the find field included.
  if (event.key === 'F3' && !event.altKey) {
    return ready && !ctx.dialogOpen ? { suppress: true, run: event.shiftKey ? 'findPrevious' : 'findNext' } : none
  }
  if (ctx.typing || ctx.dialogOpen || event.altKey) return none
  switch (event.key) {
    case 'Escape':
      if (ctx.armed) return { suppress: true, run: 'disarm' }
      return ctx.selected ? { suppress: true, run: 'deselect' } : none
    case 'Delete': case 'Backspace':
      return ctx.selected ? { suppress: true, run: 'remove' } : none
    case 'ArrowLeft': case 'ArrowRight': case 'ArrowUp': case 'ArrowDown':
      return ctx.selected ? { suppress: true, run: 'nudge' } : none
    case 'Home': return ready ? { suppress: true, run: 'first' } : none
    case 'End': return ready ? { suppress: true, run: 'last' } : none
    default: return none
  }
}
