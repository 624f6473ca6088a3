// Transient notifications shown at the bottom of the window.
import { create } from 'zustand'
import type { Bilingual } from './lang'
import { makeId } from './utils'

export type ToastTone = 'success' | 'error' | 'info'
export type ToastAction = { label: Bilingual; run: () => void }
export type Toast = {
  id: string
  tone: ToastTone
  title: Bilingual
  body: Bilingual | null
  action: ToastAction | null
}
export type ToastOptions = { body?: Bilingual | null; action?: ToastAction | null; ms?: number }

type ToastStore = { items: Toast[] }

export const useToasts = create<ToastStore>()(() => ({ items: [] }))

const KEEP = 4
const ERROR_MS = 7_000
const DEFAULT_MS = 4_500

/** Shows a toast and schedules its removal; only the newest four stay. Returns its id. */
export function toast(tone: ToastTone, title: Bilingual, options: ToastOptions = {}): string {
  const item: Toast = { id: makeId('t_'), tone, title, body: options.body ?? null, action: options.action ?? null }
  useToasts.setState((s) => ({ items: [...s.items.slice(-(KEEP - 1)), item] }))
  setTimeout(() => dismissToast(item.id), options.ms ?? (tone === 'error' ? ERROR_MS : DEFAULT_MS))
  return item.id
}

export function dismissToast(id: string): void {
  useToasts.setState((s) => (s.items.some((t) => t.id === id) ? { items: s.items.filter((t) => t.id !== id) } : s))
}
