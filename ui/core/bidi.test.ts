import { describe, expect, it } from 'vitest'
import { displayWindowTitle, FSI, isolateName, LRI, LRM, PDI, RLM, splitLtrEnding, withHint } from './bidi'

describe('a left-to-right ending of a right-to-left name', () => {
  it.each([
    ['מסמך לדוגמה - עמוד 1.png', 'מסמך לדוגמה - עמוד ', '1.png'],
    ['חוזה (1).pdf', 'חוזה ', '(1).pdf'],
    ['חוזה 2024.pdf', 'חוזה ', '2024.pdf'],
    // Nothing to split: a bare extension, Latin only, Hebrew at the end, a sentence after the Hebrew, no letter or digit.
    ['מסמך לדוגמה.pdf', 'מסמך לדוגמה.pdf', ''],
    ['contract - page 01.png', 'contract - page 01.png', ''],
    ['report חוזה', 'report חוזה', ''],
    ['שגיאה: Permission denied', 'שגיאה: Permission denied', ''],
    ['חוזה!!', 'חוזה!!', ''],
    ['', '', ''],
  ])('%s', (name, head, tail) => {
    expect(splitLtrEnding(name)).toEqual([head, tail])
  })
})

describe('plain-text isolation', () => {
  it('isolates a name, and its left-to-right ending inside it', () => {
    expect(isolateName('עמוד 1.png')).toBe(`${FSI}עמוד ${LRI}1.png${PDI}${PDI}`)
    expect(isolateName('מסמך לדוגמה.pdf')).toBe(`${FSI}מסמך לדוגמה.pdf${PDI}`)
    expect(isolateName('contract.pdf')).toBe(`${FSI}contract.pdf${PDI}`)
  })

  it('keeps shortcut hints left to right after a label of either language', () => {
    expect(withHint('הקטנה', 'Ctrl+\u2212')).toBe(`הקטנה (${LRI}Ctrl+\u2212${PDI})`)
    expect(withHint('Open a file', '⌘O')).toBe(`Open a file (${LRI}⌘O${PDI})`)
  })

  it('reads the window title in the interface direction, with the file name isolated', () => {
    expect(displayWindowTitle('מסמך לדוגמה.pdf', 'Nibora', 'he')).toBe(`${RLM}${FSI}מסמך לדוגמה.pdf${PDI} — Nibora`)
    expect(displayWindowTitle('a.pdf', 'Nibora', 'en')).toBe(`${LRM}${FSI}a.pdf${PDI} — Nibora`)
    expect(displayWindowTitle(null, 'Nibora', 'he')).toBe('Nibora')
  })
})
