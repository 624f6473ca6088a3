import { describe, expect, it } from 'vitest'
import { comboKey, decideKey, type KeyContext as Ctx } from './keyTable'

const ready: Ctx = { status: 'ready', hasFile: true, typing: false, dialogOpen: false, armed: false, selected: false }
const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}, code = '') => ({
  key: k, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods,
})

describe('decideKey', () => {
  it.each([
    // Ctrl/⌘ combinations
    ['Ctrl+O at home', key('o', { ctrlKey: true }), { ...ready, status: 'idle', hasFile: false }, true, 'open'],
    ['⌘+O in a text field behind a dialog', key('o', { metaKey: true }), { ...ready, status: 'password', typing: true, dialogOpen: true }, true, 'open'],
    ['Ctrl+Shift+O', key('O', { ctrlKey: true, shiftKey: true }), ready, true, 'open'],
    ['Ctrl+Alt+O is no shortcut', key('o', { ctrlKey: true, altKey: true }), ready, false, null],
    ['Ctrl+S when ready, even typing', key('s', { ctrlKey: true }), { ...ready, typing: true }, true, 'save'],
    ['Ctrl+S while loading does nothing', key('s', { ctrlKey: true }), { ...ready, status: 'loading' }, true, null],
    ['Ctrl+W with a file waiting for its password', key('w', { ctrlKey: true }), { ...ready, status: 'password' }, true, 'close'],
    ['Ctrl+W at home does nothing', key('w', { ctrlKey: true }), { ...ready, status: 'idle', hasFile: false }, true, null],
    ['Ctrl+=', key('=', { ctrlKey: true }), ready, true, 'zoomIn'],
    ['Ctrl++ (Shift)', key('+', { ctrlKey: true, shiftKey: true }), ready, true, 'zoomIn'],
    ['Ctrl+-', key('-', { ctrlKey: true }), ready, true, 'zoomOut'],
    ['Ctrl+0', key('0', { ctrlKey: true }), ready, true, 'zoomReset'],
    ['Ctrl+C stays the browser\'s', key('c', { ctrlKey: true }), ready, false, null],
    ['Ctrl+O on a Hebrew layout', key('ם', { ctrlKey: true }, 'KeyO'), ready, true, 'open'],
    ['Ctrl+F opens find, even typing', key('f', { ctrlKey: true }), { ...ready, typing: true }, true, 'find'],
    ['Ctrl+F on a Hebrew layout', key('כ', { ctrlKey: true }, 'KeyF'), ready, true, 'find'],
    ['Ctrl+F while loading does nothing', key('f', { ctrlKey: true }), { ...ready, status: 'loading' }, true, null],
    ['Ctrl+G and Ctrl+Shift+G move between matches', key('G', { ctrlKey: true, shiftKey: true }), ready, true, 'findPrevious'],
    ['F3 in the find field', key('F3'), { ...ready, typing: true }, true, 'findNext'],
    ['Shift+F3', key('F3', { shiftKey: true }), ready, true, 'findPrevious'],
    ['F3 behind a dialog', key('F3'), { ...ready, dialogOpen: true }, false, null],
    ['⌘+P prints', key('p', { metaKey: true }), ready, true, 'print'],
    ['Ctrl+P at home does nothing', key('p', { ctrlKey: true }), { ...ready, status: 'idle', hasFile: false }, true, null],
    ['Ctrl+Escape is not Escape', key('Escape', { ctrlKey: true }), { ...ready, armed: true }, false, null],
    // single keys
    ['Escape disarms first', key('Escape'), { ...ready, armed: true, selected: true }, true, 'disarm'],
    ['Escape deselects', key('Escape'), { ...ready, selected: true }, true, 'deselect'],
    ['Escape with nothing to do', key('Escape'), ready, false, null],
    ['Delete removes the selected stamp', key('Delete'), { ...ready, selected: true }, true, 'remove'],
    ['Backspace in a text field is typing', key('Backspace'), { ...ready, selected: true, typing: true }, false, null],
    ['Shift+arrow moves the stamp', key('ArrowLeft', { shiftKey: true }), { ...ready, selected: true }, true, 'nudge'],
    ['arrows without a selection scroll', key('ArrowDown'), ready, false, null],
    ['Home goes to the first page', key('Home'), ready, true, 'first'],
    ['End goes to the last page', key('End'), ready, true, 'last'],
    ['Home in the page box moves the caret', key('Home'), { ...ready, typing: true }, false, null],
    ['End behind a dialog', key('End'), { ...ready, dialogOpen: true }, false, null],
    ['Home while loading', key('Home'), { ...ready, status: 'loading' }, false, null],
  ] as const)('%s', (_name, event, ctx, suppress, run) => {
    expect(decideKey(event, ctx as Ctx)).toEqual({ suppress, run })
  })
})

describe('comboKey', () => {
  it.each([
    [{ key: 'O', code: 'KeyO' }, 'o'],
    [{ key: 'ם', code: 'KeyO' }, 'o'],
    [{ key: 'ד', code: 'KeyS' }, 's'],
    [{ key: '-', code: 'NumpadSubtract' }, '-'],
    [{ key: 'Unidentified', code: 'Equal' }, '='],
  ])('%o gives %s', (event, expected) => {
    expect(comboKey(event)).toBe(expected)
  })
})
