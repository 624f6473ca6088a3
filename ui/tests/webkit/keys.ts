// Key input for tests in WebKitGTK, pressed for real through the X server with xdotool.

/** Keys by the names the tests use (Testing Library's key names), as X key symbols. */
const keysyms: Record<string, string> = {
  Enter: 'Return', Backspace: 'BackSpace', Delete: 'Delete', Escape: 'Escape', Tab: 'Tab', Space: 'space', ' ': 'space',
  Home: 'Home', End: 'End', PageUp: 'Prior', PageDown: 'Next',
  ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down',
  Shift: 'Shift_L', ShiftLeft: 'Shift_L', ShiftRight: 'Shift_R',
  Control: 'Control_L', ControlLeft: 'Control_L', ControlRight: 'Control_R', Ctrl: 'Control_L',
  Alt: 'Alt_L', AltLeft: 'Alt_L', AltRight: 'Alt_R', Meta: 'Super_L',
}
const keysym = (name: string) => keysyms[name] ?? (/^F\d+$/.test(name) || name.length === 1 ? name : null)

/**
 * The key the page waits for to know that every key before it was handled: one in the X server's
 * keymap (a key it lacks reaches the page as "Unidentified") that neither the app nor the browser uses.
 */
export const sentinelKey = 'Pause'

/**
 * Turns keyboard text as the tests write it ("ab{Enter}", "{Control>}a{/Control}") into xdotool
 * runs, in order: plain characters are typed as text, named keys pressed, held and released. A run
 * ends after `type`, which takes every argument after it as text.
 */
export function xdotoolKeys(text: string): string[][] {
  const runs: string[][] = []
  let args: string[] = []
  const held = new Set<string>()
  let plain = ''
  const flush = () => {
    if (!plain) return
    // Under a held modifier a character is a key of a chord; otherwise it is text (any script).
    if (held.size) for (const c of plain) args.push('key', keysym(c) ?? c)
    else {
      runs.push([...args, 'type', '--delay', '0', '--', plain])
      args = []
    }
    plain = ''
  }
  for (let i = 0; i < text.length; ) {
    const open = text[i]
    if ((open === '{' || open === '[') && text[i + 1] !== open) {
      const close = text.indexOf(open === '{' ? '}' : ']', i)
      const token = text.slice(i + 1, close)
      i = close + 1
      flush()
      const release = token.startsWith('/')
      const hold = token.endsWith('>')
      const name = token.replace(/^\//, '').replace(/>$/, '')
      const sym = keysym(name)
      if (!sym) throw new Error(`no X key for {${name}}`)
      if (release) {
        args.push('keyup', sym)
        held.delete(sym)
      } else if (hold) {
        args.push('keydown', sym)
        held.add(sym)
      } else {
        args.push('key', sym)
      }
      continue
    }
    plain += open
    i += open === '{' || open === '[' ? 2 : 1
  }
  flush()
  for (const sym of held) args.push('keyup', sym)
  if (args.length) runs.push(args)
  return runs
}
