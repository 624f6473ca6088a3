import { describe, expect, it, vi } from 'vitest'
import type { MenuEntry, MenuItem } from '../core/PopupMenu'

const calls: unknown[][] = []
vi.mock('./pageExport', () => ({
  exportImages: (...args: unknown[]) => calls.push(['images', ...args]),
  exportText: () => calls.push(['text']),
}))
// The entries are pure; the store module (and PDF.js behind it) stays out of this test.
vi.mock('../core/documentStore', () => ({ useDocument: () => 0 }))
const { exportMenuEntries } = await import('./exportMenuItems')

const describeEntry = (entry: MenuEntry) => {
  if (entry.kind === 'separator') return '---'
  const label = entry.label as { en: string; he: string }
  return entry.kind === 'section' ? `[${label.en}|${label.he}]` : `${label.en}|${label.he}|${(entry as MenuItem).hint}`
}

describe('exportMenuEntries', () => {
  it.each([
    [1, 1, ['[Image|תמונה]', 'PNG|PNG|.png', 'JPEG|JPEG|.jpg', '---', "The document's text|הטקסט של המסמך|.txt"]],
    [
      5,
      3,
      [
        '[Image|תמונה]',
        'PNG · Page 3|PNG · עמוד 3|.png',
        'PNG · All pages|PNG · כל העמודים|.zip',
        'JPEG · Page 3|JPEG · עמוד 3|.jpg',
        'JPEG · All pages|JPEG · כל העמודים|.zip',
        '---',
        "The document's text|הטקסט של המסמך|.txt",
      ],
    ],
  ])('a %i-page document on page %i', (pages, page, expected) => {
    expect(exportMenuEntries(pages, page).map(describeEntry)).toEqual(expected)
  })

  it('starts the matching export', () => {
    calls.length = 0
    for (const entry of exportMenuEntries(4, 2)) if (!entry.kind || entry.kind === 'item') (entry as MenuItem).onChoose()
    expect(calls).toEqual([['images', 'png', 'page'], ['images', 'png', 'all'], ['images', 'jpeg', 'page'], ['images', 'jpeg', 'all'], ['text']])
  })
})
