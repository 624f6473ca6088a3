import { describe, expect, it } from 'vitest'
import { formatDate, formatRelativeTime, initialLang } from './lang'

describe('initial language', () => {
  it.each([
    ['en', ['he-IL'], 'en'],
    ['he', ['en-US'], 'he'],
    ['fr', ['en-US'], 'en'],
    ['EN', ['fr'], 'he'],
    [null, ['en-US', 'he-IL'], 'he'],
    [null, ['en-US', 'fr'], 'en'],
    [null, ['fr', 'en'], 'he'],
    [null, [], 'he'],
    [null, ['iw'], 'he'],
    [null, ['en', 'IW-il'], 'he'],
    [null, ['en-GB', 'hex'], 'en'],
    [null, ['en_US'], 'he'],
    [null, ['english'], 'he'],
    [null, ['EN'], 'en'],
  ] as const)('stored %j with preferences %j gives %s', (stored, preferences, expected) => {
    expect(initialLang(stored, preferences)).toBe(expected)
  })
})

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-03-01T12:00:00Z')
  const at = (secondsFromNow: number) => new Date(now + secondsFromNow * 1000).toISOString()
  const day = 86_400

  it.each([
    [-90, '1 minute ago'],
    [-150, '2 minutes ago'],
    [-59.6, '60 seconds ago'],
    [-36 * 3600, 'yesterday'],
    [-29.6 * day, '30 days ago'],
    [-30 * day, 'last month'],
    [-200 * day, '7 months ago'],
    [-400 * day, 'last year'],
    [45 * 60, 'in 45 minutes'],
    [-0.4, 'now'],
    [0.4, 'now'],
  ])('%d seconds from now reads %j in English', (seconds, expected) => {
    expect(formatRelativeTime(at(seconds), 'en', now)).toBe(expected)
  })

  it.each([
    [-day, 'אתמול'],
    [0, 'עכשיו'],
  ])('%d seconds from now reads %j in Hebrew', (seconds, expected) => {
    expect(formatRelativeTime(at(seconds), 'he', now)).toBe(expected)
  })
})

describe('formatDate', () => {
  it('gives two-digit day and month and the full year in each language', () => {
    const date = new Date(2025, 11, 14)
    expect(formatDate(date, 'he')).toBe('14.12.2025')
    expect(formatDate(date, 'en')).toBe('14/12/2025')
    expect(formatDate(new Date(2026, 0, 5), 'en')).toBe('05/01/2026')
    expect(formatDate(date, 'en', { month: 'long', year: 'numeric' })).toBe('December 2025')
  })
})
