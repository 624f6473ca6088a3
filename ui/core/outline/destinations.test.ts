import { describe, expect, it } from 'vitest'
import { destinationTop, safeExternalUrl } from './destinations'

describe('link and outline targets', () => {
  it.each<[string, unknown, string | null]>([
    ['a web page', 'https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['plain http', 'http://example.com', 'http://example.com/'],
    ['e-mail', 'mailto:info@example.com', 'mailto:info@example.com'],
    ['script', 'javascript:alert(1)', null],
    ['script in capitals with spaces', '  JavaScript:alert(1)', null],
    ['a local file', 'file:///etc/passwd', null],
    ['data', 'data:text/html,<b>x</b>', null],
    ['not an address', 'see page 4', null],
    ['not text', { url: 'https://example.com' }, null],
  ])('%s', (_name, url, expected) => {
    expect(safeExternalUrl(url)).toBe(expected)
  })

  it.each<[string, unknown[], number | null]>([
    ['XYZ names its top', [{ num: 1, gen: 0 }, { name: 'XYZ' }, 72, 500, 0], 500],
    ['XYZ without a top', [{ num: 1, gen: 0 }, { name: 'XYZ' }, null, null, null], null],
    ['FitH', [{ num: 1, gen: 0 }, { name: 'FitH' }, 640], 640],
    ['FitR uses its upper edge', [{ num: 1, gen: 0 }, { name: 'FitR' }, 10, 20, 300, 400], 400],
    ['Fit shows the whole page', [{ num: 1, gen: 0 }, { name: 'Fit' }], null],
  ])('%s', (_name, dest, expected) => {
    expect(destinationTop(dest)).toBe(expected)
  })
})
