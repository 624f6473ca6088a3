import { describe, expect, it } from 'vitest'
import { armedFromSaved, isArmed, isSavedHighlighted, placedSummary, textBoxItem, tileCaption, todayItem } from './panelRules'
import type { SavedSignature } from './signatureLibrary'

const saved = (image: string): SavedSignature => ({ id: 'sig_1', createdAt: 1, kind: 'signature', name: 'Dana', image, ratio: 3 })
const day = new Date(2025, 11, 4)

describe('count line', () => {
  it.each([
    [[], 'Nothing placed yet', 'עוד לא הוספתם חתימה'],
    [[1], '1 placed on 1 page', '1 פריטים ב-1 עמודים'],
    [[1, 2, 2], '3 placed on 2 pages', '3 פריטים ב-2 עמודים'],
    [[4, 4], '2 placed on 1 page', '2 פריטים ב-1 עמודים'],
  ])('stamps on pages %j', (pages, en, he) => {
    expect(placedSummary(pages.map((page) => ({ page })))).toEqual({ en, he })
  })
})

describe('arming from tiles', () => {
  const a = armedFromSaved(saved('data:a'))
  const b = armedFromSaved(saved('data:b'))
  const organisation = { ...a, assetId: 'asset-1' }

  it('disarms only for the same picture from the same source', () => {
    expect(isArmed(null, a)).toBe(false)
    expect(isArmed(a, a)).toBe(true)
    expect(isArmed(a, b)).toBe(false)
    expect(isArmed(organisation, a)).toBe(false)
    expect(isArmed(organisation, { ...organisation, label: 'renamed' })).toBe(true)
  })

  it('tells the text box from today\'s date, though neither has a picture', () => {
    const box = textBoxItem('en')
    const today = todayItem('en', day)
    expect(box).toEqual({ kind: 'textbox', image: '', ratio: 0, label: 'Text box', dir: 'ltr' })
    expect(today).toEqual({ kind: 'textbox', image: '', ratio: 0, label: '04/12/2025', text: '04/12/2025', dir: 'ltr' })
    expect(todayItem('he', day)).toMatchObject({ text: '04.12.2025', dir: 'rtl' })
    expect(isArmed(box, today)).toBe(false)
    expect(isArmed(today, box)).toBe(false)
    expect(isArmed(box, textBoxItem('en'))).toBe(true)
    expect(isArmed(box, a)).toBe(false)
  })

  it('highlights a saved tile only while its own picture is armed without an asset', () => {
    expect(isSavedHighlighted(a, saved('data:a'))).toBe(true)
    expect(isSavedHighlighted(organisation, saved('data:a'))).toBe(false)
    expect(isSavedHighlighted(b, saved('data:a'))).toBe(false)
  })
})

it('adds the kind to a tile caption only when the name differs', () => {
  expect(tileCaption('Initials', 'Initials')).toBe('Initials')
  expect(tileCaption('Dana', 'Initials')).toBe('Dana · Initials')
})
