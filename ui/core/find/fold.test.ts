import { describe, expect, it } from 'vitest'
import { countMatches, findAll, foldText, queryPattern } from './fold'

const count = (query: string, text: string) => {
  const pattern = queryPattern(query)
  return pattern ? countMatches(pattern, foldText(text).text) : 0
}

describe('find matching', () => {
  it.each<[string, string, string, number]>([
    ['case', 'Signature', 'signature SIGNATURE Signature', 3],
    ['points in the text', 'שלום', 'שָׁלוֹם וּבְרָכָה, שלום', 2],
    ['points in the query', 'שָׁלוֹם', 'שלום', 1],
    ['cantillation', 'בראשית', 'בְּרֵאשִׁ֖ית בָּרָ֣א', 1],
    ['final and regular letters', 'מלכים', 'מלכימ מלכים', 2],
    ['a final letter in the middle of a query', 'שלום עליכם', 'שלומ עליכמ', 1],
    ['a phrase across a line break', 'hello world', 'hello\nworld', 1],
    ['a word broken by a hyphen at the line end', 'signature', 'sig-\nnature', 1],
    ['a hyphenated word broken after its hyphen', 'e-mail', 'e-\nmail', 1],
    ['a plain line break does not join a word', 'theend', 'the\nend', 0],
    ['spaces in the query match any run', 'a  b', 'a \n b', 1],
    ['accents', 'cafe', 'Café', 1],
    ['invisible marks inside a word', 'תאריך', 'ת\u200Fאריך', 1],
    ['expression characters are literal', '(a.b)', '(a.b) (axb)', 1],
    ['mixed Hebrew and English', 'חברת acme', 'חברת Acme Ltd', 1],
    ['an empty query finds nothing', '   ', 'a b', 0],
  ])('%s', (_name, query, text, expected) => {
    expect(count(query, text)).toBe(expected)
  })

  it('maps every folded unit back to the original text', () => {
    const folded = foldText('שָׁלוֹם X')
    const [[start, end]] = findAll(queryPattern('x')!, folded.text)
    expect(folded.source[start]).toBe('שָׁלוֹם X'.indexOf('X'))
    expect(end - start).toBe(1)
    expect(folded.text).toBe('שלומ x')
  })
})
