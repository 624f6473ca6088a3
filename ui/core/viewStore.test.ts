import { beforeEach, describe, expect, it } from 'vitest'
import type { ArmedItem } from './placedItems'
import { useView } from './viewStore'

const initial = useView.getState()
const item: ArmedItem = { kind: 'signature', image: 'data:image/png;base64,', ratio: 3, label: 'Signature' }

beforeEach(() => useView.setState(initial, true))

describe('view store', () => {
  it('zooms from the effective scale, also from a fit mode, and ends in custom mode', () => {
    const view = useView.getState()
    view.setScale(1.542)
    view.zoomIn()
    expect(useView.getState()).toMatchObject({ mode: 'custom', custom: 1.75 })
    view.setScale(1.75)
    view.zoomOut()
    expect(useView.getState().custom).toBe(1.5)
  })

  it('limits a chosen zoom and ignores a non-number', () => {
    const { setZoom } = useView.getState()
    setZoom(12)
    expect(useView.getState().custom).toBe(5)
    setZoom(0.01)
    expect(useView.getState().custom).toBe(0.25)
    setZoom(Number.NaN)
    expect(useView.getState().custom).toBe(0.25)
  })

  it('numbers every navigation request, also to the same page', () => {
    const { go } = useView.getState()
    go(3)
    const first = useView.getState().goTo!
    go(3)
    const second = useView.getState().goTo!
    expect(second.page).toBe(3)
    expect(second.seq).toBeGreaterThan(first.seq)
  })

  it('switches panels: signing and the assistant exclude each other; closing signing disarms', () => {
    const view = useView.getState()
    view.setSigning(true)
    view.arm(item)
    view.setAI(false)
    expect(useView.getState()).toMatchObject({ signing: true, ai: false, placing: item })
    view.setAI(true)
    expect(useView.getState()).toMatchObject({ signing: false, ai: true, placing: null })
    view.arm(item)
    view.setSigning(true)
    expect(useView.getState()).toMatchObject({ signing: true, ai: false, placing: item })
    view.setAI(true)
    view.setSigning(false)
    expect(useView.getState()).toMatchObject({ signing: false, ai: true, placing: null })
  })

  it('resets the zoom, page, request and armed item but keeps panels and the scale', () => {
    const view = useView.getState()
    view.setZoom(2)
    view.setScale(2)
    view.setPage(7)
    view.go(7)
    view.toggleSidebar()
    view.setSigning(true)
    view.arm(item)
    view.reset()
    expect(useView.getState()).toMatchObject({
      mode: 'fit-width', custom: 1, page: 1, goTo: null, placing: null, sidebar: false, signing: true, scale: 2,
    })
  })
})
