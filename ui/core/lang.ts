// The interface language: Hebrew (right to left, the default) or English.
import { create } from 'zustand'

export type Lang = 'he' | 'en'
export type Bilingual = { he: string; en: string }
export type Direction = 'rtl' | 'ltr'

export const LANG_KEY = 'nibora.lang'

/** The same characters in both languages (file names, paths, server messages). */
export function same(text: string): Bilingual {
  return { he: text, en: text }
}

function readStoredLang(): Lang | null {
  try {
    const value = localStorage.getItem(LANG_KEY)
    return value === 'he' || value === 'en' ? value : null
  } catch {
    return null
  }
}

function systemLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return []
  if (navigator.languages && navigator.languages.length) return navigator.languages
  return navigator.language ? [navigator.language] : []
}

const startsWithCode = (entry: string, codes: string[]) =>
  codes.some((code) => new RegExp(`^${code}(?![A-Za-z0-9_])`, 'i').test(entry))

/** English only when the preferences name no Hebrew and start with English; Hebrew otherwise. */
export function initialLang(stored: string | null, preferences: readonly string[]): Lang {
  if (stored === 'he' || stored === 'en') return stored
  if (preferences.length === 0) return 'he'
  if (preferences.some((entry) => startsWithCode(entry, ['he', 'iw']))) return 'he'
  return startsWithCode(preferences[0], ['en']) ? 'en' : 'he'
}

export function directionOf(lang: Lang): Direction {
  return lang === 'he' ? 'rtl' : 'ltr'
}

type LangStore = {
  lang: Lang
  setLang: (lang: Lang) => void
}

export const useLang = create<LangStore>()((set) => ({
  lang: initialLang(readStoredLang(), systemLanguages()),
  setLang: (lang) => {
    try {
      localStorage.setItem(LANG_KEY, lang)
    } catch {
      // The choice still holds for this run.
    }
    set({ lang })
  },
}))

/** Picks a text in the language of this moment, for texts that leave the interface. */
export function pickText(text: Bilingual): string {
  return text[useLang.getState().lang]
}

/** For views: re-renders on a language change and picks the current field. */
export function useText(): (text: Bilingual) => string {
  const lang = useLang((s) => s.lang)
  return (text) => text[lang]
}

export function formatDate(date: Date, lang: Lang, options?: Intl.DateTimeFormatOptions): string {
  const defaults: Intl.DateTimeFormatOptions = { day: '2-digit', month: '2-digit', year: 'numeric' }
  return new Intl.DateTimeFormat(lang === 'he' ? 'he-IL' : 'en-GB', options ?? defaults).format(date)
}

const relativeUnits: [limit: number, unit: Intl.RelativeTimeFormatUnit, size: number][] = [
  [60, 'second', 1],
  [3_600, 'minute', 60],
  [86_400, 'hour', 3_600],
  [2_592_000, 'day', 86_400],
  [31_536_000, 'month', 2_592_000],
  [Infinity, 'year', 31_536_000],
]

/** How long ago (or ahead) a moment is; the unit is chosen before rounding. */
export function formatRelativeTime(timestamp: string, lang: Lang, now: number = Date.now()): string {
  const seconds = (new Date(timestamp).getTime() - now) / 1000
  const magnitude = Math.abs(seconds)
  const [, unit, size] = relativeUnits.find(([limit]) => magnitude < limit)!
  const value = Math.floor(seconds / size + 0.5)
  return new Intl.RelativeTimeFormat(lang, { numeric: 'auto' }).format(value === 0 ? 0 : value, unit)
}
