import { afterEach, describe, expect, it } from 'vitest'
import { readText, renderText, selectionOffsets, setSelectionOffsets, showsText } from './editableText'

function field(html: string): HTMLElement {
  const element = document.createElement('div')
  element.contentEditable = 'plaintext-only'
  element.style.whiteSpace = 'pre-wrap'
  element.innerHTML = html
  document.body.append(element)
  return element
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('editable text', () => {
  it.each([
    ['words and spaces', '<span>ab</span> <span>c-d</span>', 'ab c-d'],
    ['line breaks as <br>', 'ab<br>cd', 'ab\ncd'],
    ['a trailing <br> that only holds the line open', 'ab<br>', 'ab'],
    ['two <br> at the end: one empty line', 'ab<br><br>', 'ab\n'],
    ['lines as blocks', 'ab<div>cd</div><div><br></div>', 'ab\ncd\n'],
    ['empty', '<br>', ''],
  ])('reads %s', (_, html, text) => {
    expect(readText(field(html))).toBe(text)
  })

  it.each(['', 'שלום עולם', 'ab\n\ncd', 'ends with a line feed\n', '  leading and trailing  '])(
    'renders %j so that it reads back the same, each word in a span',
    (text) => {
      const element = field('')
      renderText(element, text, () => false)
      expect(readText(element)).toBe(text)
      expect(showsText(element, text, () => false)).toBe(true)
      expect([...element.querySelectorAll('.stamp-word')].map((w) => w.textContent)).toEqual(text.split(/\s+/).filter(Boolean))
    },
  )

  it('marks words wider than the box, and notices when the marks are stale', () => {
    const element = field('')
    renderText(element, 'short averyveryverylongword', (word) => word.length > 10)
    expect(element.querySelectorAll('.is-long')).toHaveLength(1)
    expect(showsText(element, 'short averyveryverylongword', () => false)).toBe(false)
  })

  it('keeps the selection by text offsets across a new layout, also after a final line feed', () => {
    const element = field('')
    renderText(element, 'ab cd\nef\n', () => false)
    element.focus()
    for (const [start, end] of [[0, 0], [4, 4], [2, 7], [6, 6], [9, 9]]) {
      setSelectionOffsets(element, start, end)
      expect(selectionOffsets(element)).toEqual({ start, end })
      renderText(element, 'ab cd\nef\n', () => false)
      setSelectionOffsets(element, start, end)
      expect(selectionOffsets(element)).toEqual({ start, end })
    }
  })

  it('counts offsets over browser-made line breaks', () => {
    const element = field('ab<br>cd')
    element.focus()
    const second = element.childNodes[2]
    getSelection()!.setBaseAndExtent(second, 1, second, 1)
    expect(selectionOffsets(element)).toEqual({ start: 4, end: 4 })
    setSelectionOffsets(element, 3)
    expect(getSelection()!.anchorNode).toBe(second)
  })
})
