// The view: zoom, current page, navigation requests and the panel switches the shell reads.
import { create } from 'zustand'
import type { ArmedItem } from './placedItems'
import { limitScale, zoomInStep, zoomOutStep, type ZoomMode } from './pages/layout'

export type { ZoomMode } from './pages/layout'

/** A navigation request; `top`, when given, is the height on the page (page units) to bring to the top. */
export type GoTo = { page: number; seq: number; top?: number }

export type ViewStore = {
  mode: ZoomMode
  custom: number
  /** The effective scale now shown (screen units per page unit); written by the page list. */
  scale: number
  page: number
  goTo: GoTo | null
  sidebar: boolean
  signing: boolean
  ai: boolean
  placing: ArmedItem | null

  setScale: (scale: number) => void
  setMode: (mode: ZoomMode) => void
  setZoom: (scale: number) => void
  zoomIn: () => void
  zoomOut: () => void
  setPage: (page: number) => void
  go: (page: number, top?: number | null) => void
  toggleSidebar: () => void
  setSigning: (on: boolean) => void
  setAI: (on: boolean) => void
  arm: (item: ArmedItem | null) => void
  reset: () => void
}

// Numbers every navigation request, so that asking for the same page twice still moves.
let goSeq = 0

export const useView = create<ViewStore>()((set, get) => ({
  mode: 'fit-width',
  custom: 1,
  scale: 1,
  page: 1,
  goTo: null,
  sidebar: true,
  signing: false,
  ai: false,
  placing: null,

  setScale: (scale) => {
    if (get().scale !== scale) set({ scale })
  },
  setMode: (mode) => set({ mode }),
  setZoom: (scale) => {
    if (Number.isFinite(scale)) set({ mode: 'custom', custom: limitScale(scale) })
  },
  zoomIn: () => get().setZoom(zoomInStep(get().scale)),
  zoomOut: () => get().setZoom(zoomOutStep(get().scale)),
  setPage: (page) => {
    if (get().page !== page) set({ page })
  },
  go: (page, top) => set({ goTo: top == null || !Number.isFinite(top) ? { page, seq: ++goSeq } : { page, seq: ++goSeq, top } }),
  toggleSidebar: () => set((s) => ({ sidebar: !s.sidebar })),
  setSigning: (on) => set(on ? { signing: true, ai: false } : { signing: false, placing: null }),
  setAI: (on) => set(on ? { ai: true, signing: false, placing: null } : { ai: false }),
  arm: (item) => set({ placing: item }),
  reset: () => set({ mode: 'fit-width', custom: 1, page: 1, goTo: null, placing: null }),
}))
