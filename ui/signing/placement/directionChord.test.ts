import { afterEach, describe, expect, it } from 'vitest'
import { createDirectionChord, directionEvent, installDirectionChord } from './directionChord'

type Step = ['down' | 'up', string]
const key = (name: string) => {
  const [k, side] = name.split(':')
  return { key: k, code: side ? k + side : k, location: side === 'Right' ? 2 : side === 'Left' ? 1 : 0 }
}

/** Runs a sequence of key presses and releases; returns every direction the chord produced. */
function play(steps: Step[]): (string | null)[] {
  const chord = createDirectionChord()
  const out: (string | null)[] = []
  for (const [kind, name] of steps) {
    if (kind === 'down') chord.keyDown(key(name))
    else out.push(chord.keyUp(key(name)))
  }
  return out.filter((d) => d !== null)
}

describe('direction chord', () => {
  it.each<[string, Step[], string[]]>([
    ['Ctrl then right Shift, released', [['down', 'Control:Left'], ['down', 'Shift:Right'], ['up', 'Shift:Right'], ['up', 'Control:Left']], ['rtl']],
    ['right Ctrl then left Shift', [['down', 'Control:Right'], ['down', 'Shift:Left'], ['up', 'Control:Right'], ['up', 'Shift:Left']], ['ltr']],
    ['a Shift that reports no side counts as left', [['down', 'Control'], ['down', 'Shift'], ['up', 'Shift'], ['up', 'Control']], ['ltr']],
    ['spoiled by a third key', [['down', 'Control:Left'], ['down', 'Shift:Right'], ['down', 'A'], ['up', 'A'], ['up', 'Shift:Right'], ['up', 'Control:Left']], []],
    ['spoiled by a key pressed before both were held, then cleared when both are held',
      [['down', 'Control:Left'], ['down', 'A'], ['up', 'A'], ['down', 'Shift:Right'], ['up', 'Shift:Right'], ['up', 'Control:Left']], ['rtl']],
    ['Shift alone', [['down', 'Shift:Right'], ['up', 'Shift:Right']], []],
    ['held again after the chord fired', [['down', 'Control:Left'], ['down', 'Shift:Left'], ['up', 'Shift:Left'], ['down', 'Shift:Right'], ['up', 'Shift:Right'], ['up', 'Control:Left']], ['ltr', 'rtl']],
  ])('%s', (_, steps, expected) => {
    expect(play(steps)).toEqual(expected)
  })

  it('forgets held keys when reset (the window lost the focus)', () => {
    const chord = createDirectionChord()
    chord.keyDown(key('Control:Left'))
    chord.keyDown(key('Shift:Right'))
    chord.reset()
    expect(chord.keyUp(key('Shift:Right'))).toBeNull()
  })
})

describe('installed on the window', () => {
  let stop = () => {}
  afterEach(() => {
    stop()
    document.body.innerHTML = ''
  })

  it('sets the focused field and sends it the event, but leaves other elements alone', () => {
    stop = installDirectionChord(window)
    const field = document.createElement('input')
    document.body.append(field)
    field.focus()
    const seen: string[] = []
    field.addEventListener(directionEvent, (e) => seen.push((e as CustomEvent).detail))
    const send = (type: string, name: string) => window.dispatchEvent(new KeyboardEvent(type, key(name)))
    send('keydown', 'Control:Left')
    send('keydown', 'Shift:Right')
    send('keyup', 'Control:Left')
    send('keyup', 'Shift:Right')
    expect(field.dir).toBe('rtl')
    expect(seen).toEqual(['rtl'])

    field.blur()
    send('keydown', 'Control:Left')
    send('keydown', 'Shift:Left')
    send('keyup', 'Shift:Left')
    expect(seen).toEqual(['rtl'])
  })
})
