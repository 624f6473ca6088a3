import { describe, expect, it } from 'vitest'
import { detectDirection, todayText, wrapText } from './textRules'

// One unit per character makes widths easy to reason about.
const byLength = (line: string) => line.length

describe('wrapping', () => {
  it.each([
    ['fits on one line', 'one two', 7, ['one two']],
    ['breaks between words and drops the space at the break', 'one two three', 8, ['one two', 'three']],
    ['trailing space does not count against the width', 'abc def ', 7, ['abc def ']],
    ['a word wider than the limit stands alone', 'a extraordinarily b', 5, ['a', 'extraordinarily', 'b']],
    ['a leading long word is not preceded by an empty line', 'extraordinarily b', 5, ['extraordinarily', 'b']],
    ['two line feeds leave an empty line between', 'first\n\nsecond', 100, ['first', '', 'second']],
    ['spaces inside a line are kept', 'a  b   c', 100, ['a  b   c']],
    ['an empty text is one empty line', '', 10, ['']],
  ])('%s', (_name, text, width, lines) => {
    expect(wrapText(text, width, byLength)).toEqual(lines)
  })

  it('measures with the given function', () => {
    const wide = (line: string) => [...line].reduce((sum, ch) => sum + (ch === 'W' ? 10 : 1), 0)
    expect(wrapText('WW ii WW', 24, wide)).toEqual(['WW ii', 'WW'])
  })
})

describe('direction detection', () => {
  it.each([
    ['digits and a space then Hebrew', '12 שלום', 'ltr', 'rtl'],
    ['digits only gives the fallback', '2025', 'ltr', 'ltr'],
    ['digits only, other fallback', '04.12.2025', 'rtl', 'rtl'],
    ['empty text', '', 'rtl', 'rtl'],
    ['Hebrew word then Latin word', 'שלום world', 'ltr', 'rtl'],
    ['Latin word then Hebrew word', 'hello שלום', 'rtl', 'ltr'],
    ['accented Latin', '«É»', 'rtl', 'ltr'],
    ['Arabic', '(مرحبا)', 'ltr', 'rtl'],
  ] as const)('%s', (_name, text, fallback, expected) => {
    expect(detectDirection(text, fallback)).toBe(expected)
  })
})

it("today's date in both languages", () => {
  const day = new Date(2025, 11, 4, 23, 30)
  expect(todayText('he', day)).toBe('04.12.2025')
  expect(todayText('en', day)).toBe('04/12/2025')
})
