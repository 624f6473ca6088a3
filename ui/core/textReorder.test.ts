import { describe, expect, it } from 'vitest'
import { embedLtrRun, reorderPageText, type TextItemLike } from './textReorder'

type Spec = { str: string; x: number; y?: number; w?: number; size?: number; rtl?: boolean; eol?: boolean }

// A horizontal piece at (x, y) as PDF.js reports it.
function item({ str, x, y = 700, w, size = 10, rtl = false, eol = false }: Spec): TextItemLike {
  return { str, dir: rtl ? 'rtl' : 'ltr', transform: [size, 0, 0, size, x, y], width: w ?? str.length * 5, height: size, hasEOL: eol }
}
const page = (...specs: Spec[]) => reorderPageText({ items: specs.map(item) })

describe('reorderPageText', () => {
  it.each<[string, Spec[], string]>([
    ['a gap inserts a space and the Hebrew word comes first', [{ str: '2024', x: 100, w: 20 }, { str: 'שנת', x: 130, w: 15, rtl: true }], 'שנת 2024'],
    ['brackets stay around a Latin word', [{ str: '(PDF)', x: 100, w: 25 }, { str: 'קובץ', x: 135, w: 20, rtl: true }], 'קובץ (PDF)'],
    ['a currency sign stays with its number', [{ str: '$100', x: 100, w: 20 }, { str: 'מחיר:', x: 130, w: 25, rtl: true }], 'מחיר: $100'],
    ['a left-to-right line keeps an unmarked Hebrew piece as it is', [{ str: 'Hello', x: 100, w: 25 }, { str: 'םולש', x: 130, w: 20 }], 'Hello םולש'],
    ['a reversed Hebrew piece in a left-to-right line is mirrored', [{ str: 'See', x: 100, w: 15 }, { str: 'ראה (שם)', x: 120, w: 40, rtl: true }, { str: 'now', x: 165, w: 15 }], 'See ראה )שם( now'],
    ['pieces touching each other get no space', [{ str: 'ab', x: 100, w: 10 }, { str: 'cd', x: 110.5, w: 10 }], 'abcd'],
    ['pieces out of content order are sorted by position', [{ str: 'world', x: 140, w: 25 }, { str: 'hello', x: 100, w: 25 }], 'hello world'],
    ['two baselines 20 apart are two lines', [{ str: 'top', x: 100, y: 700 }, { str: 'bottom', x: 100, y: 680 }], 'top\nbottom'],
    ['a small baseline shift stays on the line', [{ str: 'x', x: 100, y: 700, w: 5 }, { str: '2', x: 105, y: 703, w: 5 }], 'x2'],
    ['an end-of-line item ends its line on the same baseline', [{ str: 'one', x: 100, eol: true }, { str: 'two', x: 200 }], 'one\ntwo'],
    ['an empty item can still end a line', [{ str: 'one', x: 100 }, { str: '', x: 0, eol: true }, { str: 'two', x: 200 }], 'one\ntwo'],
    ['only a byte-order mark is no text', [{ str: '\uFEFF', x: 100, rtl: true }], ''],
    ['neutral text alone is unchanged', [{ str: '...', x: 100 }], '...'],
    ['white space runs collapse and lines are trimmed', [{ str: '  a \u00a0\u00a0 b  ', x: 100 }], 'a b'],
    [
      'a right-to-left page with numbers, Latin, brackets and a currency amount',
      [
        { str: '.', x: 50, w: 3 },
        { str: '₪1,250.50', x: 53, w: 45 },
        { str: 'הכל סך', x: 103, w: 30, rtl: true },
        { str: '(Acme Ltd)', x: 138, w: 50 },
        { str: 'הזמנה של חברת', x: 193, w: 65, rtl: true },
      ],
      'הזמנה של חברת (Acme Ltd) הכל סך ₪1,250.50.',
    ],
    [
      'a Latin run with a neutral piece inside stays one run',
      [{ str: 'version', x: 100, w: 35 }, { str: ' ', x: 135, w: 5 }, { str: '2.1', x: 140, w: 15 }, { str: 'זוהי הגרסה', x: 160, w: 50, rtl: true }],
      'זוהי הגרסה version 2.1',
    ],
  ])('%s', (_name, specs, expected) => {
    expect(page(...specs)).toBe(expected)
  })

  it('decides the line direction by the whole page', () => {
    // On its own this line is Latin-heavy and reads left to right; on a Hebrew page it reads right to left.
    const mixed: Spec[] = [{ str: 'Nibora', x: 100, w: 30, y: 600 }, { str: 'ב', x: 135, w: 5, y: 600, rtl: true }]
    expect(page(...mixed)).toBe('Nibora ב')
    expect(page({ str: 'זה מסמך בעברית ארוך', x: 100, w: 90, rtl: true }, ...mixed)).toBe('זה מסמך בעברית ארוך\nב Nibora')
  })

  it('follows rotated text along its own baseline', () => {
    // Text running upwards (90°): position along the baseline is the page y.
    const up = (str: string, y: number): TextItemLike => ({ str, transform: [0, 10, -10, 0, 300, y], width: 20, height: 10 })
    expect(reorderPageText({ items: [up('second', 150), up('first', 100)] })).toBe('first second')
  })

  it('skips marked-content entries', () => {
    expect(reorderPageText({ items: [{ type: 'beginMarkedContent' }, item({ str: 'a', x: 0 }), { type: 'endMarkedContent' }] })).toBe('a')
  })
})

describe('embedLtrRun', () => {
  it.each([
    ['.$5', '$5.'],
    ['x, ', ' ,x'],
    ['(5%)', '(5%)'],
    ['[v2]:', ':[v2]'],
    ['ab', 'ab'],
  ])('%j → %j', (run, expected) => {
    expect(embedLtrRun(run)).toBe(expected)
  })
})
