import { afterEach, describe, expect, it, vi } from 'vitest'
import { commands, page, userEvent } from 'vitest/browser'
import { createRef, useState } from 'react'
import { DrawingPad, type DrawingPadHandle } from './DrawingPad'
import { inkBox, mount, pixelsOf, unmountAll, update } from '../testing/mount'
import { inWebKit } from '../../tests/engine'

type Harness = { pad: DrawingPadHandle; canvas: HTMLCanvasElement; ink: ReturnType<typeof vi.fn>; setColor: (c: string) => void }

async function mountPad(width = 500): Promise<Harness> {
  await page.viewport(1280, 860)
  const ref = createRef<DrawingPadHandle>()
  const ink = vi.fn()
  let setColor: (c: string) => void = () => {}
  function Holder() {
    const [color, set] = useState('#1b2b6b')
    setColor = set
    return <DrawingPad ref={ref} color={color} onInk={ink} />
  }
  const host = await mount(<Holder />, width)
  return { pad: ref.current!, canvas: host.querySelector('canvas')!, ink, setColor: (c) => update(() => setColor(c)) }
}

async function stroke(canvas: HTMLCanvasElement, from: [number, number], to: [number, number]) {
  await userEvent.dragAndDrop(canvas, canvas, {
    sourcePosition: { x: from[0], y: from[1] },
    targetPosition: { x: to[0], y: to[1] },
  })
}

function screenInk(canvas: HTMLCanvasElement) {
  return inkBox(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height))
}

const realRatio = window.devicePixelRatio
/**
 * Chromium emulates the ratio; in WebKitGTK, which has no emulation, the X screen's scale changes as
 * a desktop's does, and the test waits until the page has it.
 */
async function setRatio(ratio: number) {
  if (inWebKit) {
    await commands.setScreenScale(ratio)
    await expect.poll(() => window.devicePixelRatio, { timeout: 30_000 }).toBe(ratio)
    return
  }
  Object.defineProperty(window, 'devicePixelRatio', { value: ratio, configurable: true })
  window.dispatchEvent(new Event('resize'))
}

afterEach(async () => {
  await unmountAll()
  await setRatio(realRatio)
})

describe('drawing pad', () => {
  it('turns a click without movement into a 7.8-pixel disc inside a 10-pixel margin', async () => {
    const { pad, canvas, ink } = await mountPad()
    await userEvent.click(canvas, { position: { x: 100, y: 80 } })
    expect(ink).toHaveBeenLastCalledWith(true)
    const result = pad.toImage()!
    const pixels = await pixelsOf(result.image)
    const box = inkBox(pixels)!
    expect([box.left, box.top]).toEqual([10, 10])
    expect([pixels.width - 1 - box.right, pixels.height - 1 - box.bottom]).toEqual([10, 10])
    // Antialiasing may add a faint pixel on either side of the 7.8-pixel disc.
    expect(box.right - box.left + 1).toBeGreaterThanOrEqual(7)
    expect(box.right - box.left + 1).toBeLessThanOrEqual(9)
    expect(result.ratio).toBeCloseTo(pixels.width / pixels.height)
  })

  it.each([1, 2])('renders a 500 × 200 pad on a 1500 × 600 surface at pixel ratio %d', async (ratio) => {
    await setRatio(ratio)
    const { pad, canvas } = await mountPad(500)
    expect([canvas.width, canvas.height]).toEqual([500 * ratio, 200 * ratio])
    // Ink reaching two opposite corners leaves nothing to trim: the picture is the whole surface.
    await stroke(canvas, [1, 1], [499, 199])
    const pixels = await pixelsOf(pad.toImage()!.image)
    expect([pixels.width, pixels.height]).toEqual([1500, 600])
  })

  it('redraws sharp and in place when the pixel ratio changes', async () => {
    const { canvas } = await mountPad(500)
    await userEvent.click(canvas, { position: { x: 100, y: 50 } })
    await setRatio(1)
    const before = screenInk(canvas)!
    await setRatio(2)
    // The pad hears of the new ratio from the screen (a media query), not from the test.
    await expect.poll(() => [canvas.width, canvas.height], { timeout: 30_000 }).toEqual([1000, 400])
    const after = screenInk(canvas)!
    expect((after.left + after.right) / 2).toBeCloseTo(((before.left + before.right) / 2) * 2, -0.5)
    expect((after.top + after.bottom) / 2).toBeCloseTo(((before.top + before.bottom) / 2) * 2, -0.5)
  })

  it('reports the ink flag on undo and clear', async () => {
    const { pad, canvas, ink } = await mountPad()
    await stroke(canvas, [40, 40], [200, 120])
    await stroke(canvas, [220, 60], [300, 150])
    pad.undo()
    expect(ink).toHaveBeenLastCalledWith(true)
    pad.undo()
    expect(ink).toHaveBeenLastCalledWith(false)
    expect(pad.toImage()).toBeNull()
    pad.undo()
    expect(ink).toHaveBeenLastCalledWith(false)
    await stroke(canvas, [40, 40], [200, 120])
    expect(ink).toHaveBeenLastCalledWith(true)
    pad.clear()
    expect(ink).toHaveBeenLastCalledWith(false)
    expect(screenInk(canvas)).toBeNull()
  })

  it('ignores a right-button press', async () => {
    const { pad, canvas, ink } = await mountPad()
    await userEvent.click(canvas, { button: 'right', position: { x: 100, y: 80 } })
    expect(ink).not.toHaveBeenCalled()
    expect(screenInk(canvas)).toBeNull()
    expect(pad.toImage()).toBeNull()
  })

  it('recolours strokes already drawn when the colour changes', async () => {
    const { pad, canvas, setColor } = await mountPad()
    await stroke(canvas, [40, 100], [300, 100])
    setColor('#ff0000')
    const ctx = canvas.getContext('2d')!
    const ratio = canvas.width / 500
    const [r, g, b, a] = ctx.getImageData(Math.round(150 * ratio), Math.round(100 * ratio), 1, 1).data
    expect([r, g, b, a]).toEqual([255, 0, 0, 255])
    const pixels = await pixelsOf(pad.toImage()!.image)
    const middle = (Math.floor(pixels.height / 2) * pixels.width + Math.floor(pixels.width / 2)) * 4
    expect(Array.from(pixels.data.slice(middle, middle + 4))).toEqual([255, 0, 0, 255])
  })
})
