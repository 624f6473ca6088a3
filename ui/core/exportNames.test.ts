import { describe, expect, it } from 'vitest'
import { archiveEntryNames, pageFileName } from './exportNames'

describe('archiveEntryNames', () => {
  it('pads page numbers to the digits of the page count', () => {
    const twelve = archiveEntryNames('contract', 'page', 12, '.png')
    expect(twelve[0]).toBe('contract - page 01.png')
    expect(twelve[11]).toBe('contract - page 12.png')
    expect(archiveEntryNames('contract', 'page', 9, '.jpg')).toEqual(
      Array.from({ length: 9 }, (_, i) => `contract - page ${i + 1}.jpg`),
    )
    expect(archiveEntryNames('x', 'page', 100, '.png')[6]).toBe('x - page 007.png')
  })

  it.each([
    ['plain latin', 'a'.repeat(300)],
    ['hebrew', 'חוזה שכירות '.repeat(30)],
    ['forbidden characters and spaces at the cut', 'a/b:c  '.repeat(40)],
    ['an emoji across the cut', 'x'.repeat(105) + '😀'.repeat(20)],
  ])('keeps every page distinct for a very long name (%s)', (_name, base) => {
    const names = archiveEntryNames(base, 'עמוד', 120, '.png')
    expect(new Set(names).size).toBe(120)
    names.forEach((name, i) => {
      expect(name.endsWith(`- עמוד ${String(i + 1).padStart(3, '0')}.png`)).toBe(true)
      expect(name.length).toBeLessThanOrEqual(124)
      expect(name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/)
    })
  })
})

describe('pageFileName', () => {
  it.each([
    ['contract', 'page', '3', '.png', 'contract - page 3.png'],
    ['חוזה', 'עמוד', '1', '.jpg', 'חוזה - עמוד 1.jpg'],
    ['a:b  c', 'page', '2', '.png', 'a b c - page 2.png'],
    ['', 'page', '1', '.png', '- page 1.png'],
  ])('%j, %j, %j', (base, word, number, extension, expected) => {
    expect(pageFileName(base, word, number, extension)).toBe(expected)
  })
})
