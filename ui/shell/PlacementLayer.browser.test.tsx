import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { page, userEvent } from 'vitest/browser'
import { act } from 'react'
import { useDocument } from '../core/documentStore'
import { useView } from '../core/viewStore'
import { useLang } from '../core/lang'
import { installShortcuts } from './shortcuts'
import { createSurface, textBoxFontStack, textBoxPixelsPerUnit, wrapText } from '../signing/raster'
import { textBoxMargin, type ArmedItem, type Stamp } from '../signing/stamp'
import { mount, unmountAll } from '../signing/testing/mount'
import { installDeselectOnOutsidePress } from '../signing/placement/deselect'
import { installDirectionChord } from '../signing/placement/directionChord'
import { PlacementLayer } from '../signing/placement/PlacementLayer'
import '../core/theme.css'
// The page view's own page rules: a page clips its content and is skipped while off screen.
import '../core/pages/pages.css'

// A 400 × 300 page at scale 1.5, inside a stage with room around it for drags past the edges.
const W = 400
const H = 300
const S = 1.5
const PAGE_LEFT = 150
const PAGE_TOP = 100

function picture(width: number, height: number): string {
  const { canvas, context } = createSurface(width, height)
  context.fillStyle = '#1b2b6b'
  context.fillRect(4, 4, width - 8, height - 8)
  return canvas.toDataURL('image/png')
}

const signature = (ratio: number): ArmedItem => ({ kind: 'signature', image: picture(30 * ratio, 30), ratio, label: 'sig' })
const textItem = (text?: string): ArmedItem => ({ kind: 'textbox', image: '', ratio: 0, label: 'text', text, dir: 'rtl' })

let stage: HTMLElement
const uninstall: (() => void)[] = []

async function mountPage() {
  // Within the browser window's own 1280 × 720, so that the test frame is not scaled and pointer positions stay whole pixels.
  await page.viewport(1100, 700)
  const host = await mount(
    <div className="stage" style={{ position: 'relative', width: 900, height: 650, background: '#eee' }}>
      <div className="page" style={{ left: PAGE_LEFT, top: PAGE_TOP, width: W * S, height: H * S }}>
        <div className="page-overlay" style={{ position: 'absolute', inset: 0 }}>
          <PlacementLayer pageNumber={1} size={{ width: W, height: H }} scale={S} />
        </div>
      </div>
      <button type="button" className="outside">outside</button>
    </div>,
  )
  stage = host.querySelector('.stage')!
}

/** Adds a stamp directly through the store and returns it as stored. */
async function addStamp(fields: Partial<Stamp> & Pick<Stamp, 'kind'>): Promise<Stamp> {
  const base = fields.kind === 'textbox'
    ? { image: '', ratio: 0, text: 'שלום', fontSize: 12, dir: 'rtl' as const, autoDir: true, color: '#181c27', height: 22.2 }
    : { image: picture(90, 30), ratio: 3, height: 170 / 3 }
  let id = ''
  await act(async () => {
    id = useDocument.getState().addStamp({ page: 1, x: 100, y: 100, width: 170, ...base, ...fields } as Omit<Stamp, 'id'>)
  })
  return stampOf(id)
}

/** Pointer positions land on whole device pixels, so positions reached by a drag are checked to 0.005 units. */
function expectNear(stamp: Stamp, expected: Partial<Record<keyof Stamp, number>>) {
  for (const [key, value] of Object.entries(expected)) expect(stamp[key as keyof Stamp], key).toBeCloseTo(value, 2)
}

const stampOf = (id: string) => useDocument.getState().stamps.find((s) => s.id === id)!
const part = (selector: string) => stage.querySelector<HTMLElement>(selector)!
/** The element once it is there: what follows the pointer appears once the engine delivered the move. */
const shown = (selector: string) =>
  vi.waitFor(
    () => {
      const element = stage.querySelector<HTMLElement>(selector)
      if (!element) throw new Error(`no ${selector} yet`)
      return element
    },
    { timeout: 60_000 },
  )
const field = () => part('.stamp-text-field')

/** A real mouse drag from the middle of `source` by dx, dy screen pixels, between whole pixels. */
async function drag(source: HTMLElement, dx: number, dy: number) {
  // Positions are relative to the padding box, inside the element's border.
  const rect = source.getBoundingClientRect()
  const inner = { x: rect.left + source.clientLeft, y: rect.top + source.clientTop }
  const start = { x: Math.round(inner.x + source.clientWidth / 2), y: Math.round(inner.y + source.clientHeight / 2) }
  const stageRect = stage.getBoundingClientRect()
  await userEvent.dragAndDrop(source, stage, {
    sourcePosition: { x: start.x - inner.x, y: start.y - inner.y },
    targetPosition: { x: start.x + dx - stageRect.left, y: start.y + dy - stageRect.top },
    force: true,
  })
}

/** A real click at page units (x, y) of the page. */
async function clickPage(x: number, y: number) {
  await userEvent.click(part('.page'), { position: { x: x * S, y: y * S } })
}

beforeAll(() => {
  uninstall.push(installShortcuts(window), installDirectionChord(window), installDeselectOnOutsidePress(window))
})
afterAll(() => uninstall.forEach((stop) => stop()))

beforeEach(async () => {
  useLang.getState().setLang('he')
  useDocument.setState({ stamps: [], selectedId: null, sizes: [{ width: W, height: H }], status: 'ready' })
  useView.getState().arm(null)
  await mountPage()
})
afterEach(async () => {
  await unmountAll()
})

describe('placing', () => {
  it('shows the picture at 60 % under the pointer and places it inside the page at the very corner', async () => {
    await act(async () => useView.getState().arm(signature(3)))
    const layer = part('.placement-layer')
    expect(getComputedStyle(layer).cursor).toBe('crosshair')
    await userEvent.hover(layer, { position: { x: 200, y: 150 } })
    const preview = await shown('.placement-preview img')
    expect(getComputedStyle(preview).opacity).toBe('0.6')

    await clickPage(0, 0)
    const [stamp] = useDocument.getState().stamps
    expect(stamp).toMatchObject({ page: 1, kind: 'signature', x: 0, y: 0, width: 170 })
    expect(useDocument.getState().selectedId).toBe(stamp.id)
    expect(useView.getState().placing).toBeNull()
    expect(stage.querySelector('.placement-preview')).toBeNull()

    // Bottom-right corner: pushed inside as well.
    await act(async () => useView.getState().arm(signature(3)))
    await clickPage(W - 0.5, H - 0.5)
    const second = useDocument.getState().stamps[1]
    expect(second.x).toBeCloseTo(W - 170, 1)
    expect(second.y).toBeCloseTo(H - 170 / 3, 1)
  })

  it('places a text box over an existing stamp, with a dashed preview, and gives its field the focus', async () => {
    const under = await addStamp({ kind: 'signature' })
    await act(async () => useView.getState().arm(textItem()))
    await userEvent.hover(part('.placement-layer'), { position: { x: 300, y: 180 } })
    expect(getComputedStyle(await shown('.placement-preview')).borderStyle).toBe('dashed')
    // The click lands on the existing signature, which ignores the pointer while an item is armed.
    await clickPage(under.x + 80, under.y + 20)
    const stamps = useDocument.getState().stamps
    expect(stamps).toHaveLength(2)
    expect(stamps[1]).toMatchObject({ kind: 'textbox', autoDir: true, dir: 'rtl', fontSize: 12 })
    expect(document.activeElement).toBe(field())
    expect(useDocument.getState().selectedId).toBe(stamps[1].id)
    // Empty, it is one line high.
    expect(Math.abs(field().getBoundingClientRect().height / S - (12 * 1.35 + 6))).toBeLessThan(0.5)
  })
})

describe('moving and resizing with the pointer', () => {
  it('stops an image stamp at the page edge however far it is dragged', async () => {
    const stamp = await addStamp({ kind: 'signature' })
    await drag(part(`[data-stamp="${stamp.id}"]`), 2000, 2000)
    expect(stampOf(stamp.id)).toMatchObject({ x: W - 170 })
    expect(stampOf(stamp.id).y).toBeCloseTo(H - 170 / 3, 3)
    await drag(part(`[data-stamp="${stamp.id}"]`), -2000, -2000)
    expect(stampOf(stamp.id)).toMatchObject({ x: 0, y: 0 })
  })

  it('lets a text box dragged by its handle go past the bottom, not past the sides', async () => {
    const stamp = await addStamp({ kind: 'textbox', x: 50, y: 200, width: 100 })
    await act(async () => useDocument.getState().select(stamp.id))
    await drag(part('.stamp-drag'), 30 * S, 150 * S)
    expectNear(stampOf(stamp.id), { x: 80, y: 350 })
    await drag(part('.stamp-drag'), 5000, -5000)
    expect(stampOf(stamp.id)).toMatchObject({ x: W - 100, y: 0 })
  })

  it.each([
    ['30 right', 30, 0, { x: 100, y: 100, width: 200, height: 66.667 }],
    ['20 down', 0, 20, { x: 100, y: 100, width: 230, height: 76.667 }],
    ['far up and left: stops at 30 × 10', -400, -400, { x: 100, y: 100, width: 30, height: 10 }],
  ])('the se corner of a ratio-3 signature dragged %s', async (_, dx, dy, expected) => {
    const stamp = await addStamp({ kind: 'signature' })
    await act(async () => useDocument.getState().select(stamp.id))
    await drag(part('[data-handle="se"]'), dx * S, dy * S)
    expectNear(stampOf(stamp.id), expected)
  })

  it('stops a ratio-0.5 picture shrunk by a corner at 10 × 20, and shows the corner cursors', async () => {
    const stamp = await addStamp({ kind: 'stamp', image: picture(30, 60), ratio: 0.5, x: 20, y: 20, width: 60, height: 120 })
    await act(async () => useDocument.getState().select(stamp.id))
    expect(getComputedStyle(part('[data-handle="nw"]')).cursor).toBe('nwse-resize')
    expect(getComputedStyle(part('[data-handle="ne"]')).cursor).toBe('nesw-resize')
    await drag(part('[data-handle="nw"]'), 500, 500)
    const after = stampOf(stamp.id)
    expect([after.width, after.height]).toEqual([10, 20])
    // The opposite corner stayed put.
    expect([after.x + after.width, after.y + after.height]).toEqual([80, 140])
  })

  it.each([
    ['80 right', 80, { x: 110, width: 40 }],
    ['100 left', -100, { x: 0, width: 150 }],
  ])('the left width handle of a text box at x 50, width 100, dragged %s', async (_, dx, expected) => {
    const stamp = await addStamp({ kind: 'textbox', x: 50, width: 100 })
    await act(async () => useDocument.getState().select(stamp.id))
    await drag(part('[data-handle="start"]'), dx * S, 0)
    expect(stampOf(stamp.id)).toMatchObject(expected)
  })
})

describe('selection and removal', () => {
  it('deselects on a press outside the stamp but not on its own handles, and removes by its button', async () => {
    const stamp = await addStamp({ kind: 'initials', width: 40, height: 40, ratio: 1 })
    await act(async () => useDocument.getState().select(stamp.id))
    await userEvent.click(part('[data-handle="sw"]'))
    expect(useDocument.getState().selectedId).toBe(stamp.id)
    await clickPage(300, 250)
    expect(useDocument.getState().selectedId).toBeNull()

    await userEvent.click(part(`[data-stamp="${stamp.id}"]`))
    expect(useDocument.getState().selectedId).toBe(stamp.id)
    await userEvent.click(part('.outside'))
    expect(useDocument.getState().selectedId).toBeNull()

    await userEvent.click(part(`[data-stamp="${stamp.id}"]`))
    const remove = part('.stamp-remove')
    expect(remove.dataset.tooltip).toBe('הסרה (Delete)')
    await userEvent.click(remove)
    expect(useDocument.getState().stamps).toEqual([])
    expect(useDocument.getState().selectedId).toBeNull()
  })

  it('shows the toolbar and the remove button of a stamp at the page edge above the page', async () => {
    const text = await addStamp({ kind: 'textbox', x: 0, y: 0, width: 100 })
    await act(async () => useDocument.getState().select(text.id))
    const toolbar = part('.stamp-toolbar').getBoundingClientRect()
    expect(toolbar.bottom).toBeLessThanOrEqual(part('.page').getBoundingClientRect().top)
    expect(part('.stamp-toolbar').contains(document.elementFromPoint(toolbar.left + 8, toolbar.top + toolbar.height / 2))).toBe(true)

    const image = await addStamp({ kind: 'signature', x: W - 170, y: 0 })
    await act(async () => useDocument.getState().select(image.id))
    const remove = part('.stamp-remove').getBoundingClientRect()
    // The part of the button beyond the page's top-right corner still takes the click.
    await userEvent.click(part('.stamp-remove'), { position: { x: remove.width - 3, y: 3 } })
    expect(stampOf(image.id)).toBeUndefined()
  })

  it('moves the selected stamp by 1 and 10 with the arrows, never past the top or left, and removes it with Delete', async () => {
    const stamp = await addStamp({ kind: 'signature', x: 5, y: 5 })
    await userEvent.click(part(`[data-stamp="${stamp.id}"]`))
    await userEvent.keyboard('{ArrowRight}{ArrowDown}')
    expect(stampOf(stamp.id)).toMatchObject({ x: 6, y: 6 })
    await userEvent.keyboard('{Shift>}{ArrowLeft}{ArrowUp}{/Shift}')
    expect(stampOf(stamp.id)).toMatchObject({ x: 0, y: 0 })
    await userEvent.keyboard('{Shift>}{ArrowRight}{/Shift}')
    expect(stampOf(stamp.id)).toMatchObject({ x: 10, y: 0 })
    await userEvent.keyboard('{Escape}')
    expect(useDocument.getState().selectedId).toBeNull()
    await userEvent.click(part(`[data-stamp="${stamp.id}"]`))
    await userEvent.keyboard('{Delete}')
    expect(useDocument.getState().stamps).toEqual([])
  })
})

describe('text box editor', () => {
  async function newTextBox(text?: string) {
    await act(async () => useView.getState().arm(textItem(text)))
    await clickPage(300, 100)
    const stamp = useDocument.getState().stamps.at(-1)!
    expect(document.activeElement).toBe(field())
    return stamp
  }

  it('deletes characters with Delete and Backspace, and keeps the box', async () => {
    const stamp = await newTextBox()
    await userEvent.keyboard('abcd')
    await userEvent.keyboard('{Backspace}')
    await userEvent.keyboard('{Home}{Delete}')
    expect(stampOf(stamp.id).text).toBe('bc')
    expect(document.activeElement).toBe(field())
  })

  it('removes an empty box on Escape, and an erased box when left', async () => {
    const first = await newTextBox()
    await userEvent.keyboard('{Escape}')
    expect(stampOf(first.id)).toBeUndefined()
    expect(useDocument.getState().selectedId).toBeNull()

    const second = await newTextBox('12.05.2026')
    await userEvent.keyboard('{Control>}a{/Control}{Backspace}')
    expect(stampOf(second.id).text).toBe('')
    await userEvent.click(part('.outside'))
    expect(stampOf(second.id)).toBeUndefined()
  })

  it('switches to left to right on Latin typing in the Hebrew interface until the direction button is used', async () => {
    const stamp = await newTextBox()
    await userEvent.keyboard('Hello')
    expect(stampOf(stamp.id)).toMatchObject({ dir: 'ltr', autoDir: true })
    expect(field().dir).toBe('ltr')
    // The button leaves the focus in the field.
    await userEvent.click(part('.stamp-dir'))
    expect(stampOf(stamp.id)).toMatchObject({ dir: 'rtl', autoDir: false })
    expect(document.activeElement).toBe(field())
    await act(async () => useDocument.getState().updateStamp(stamp.id, { text: '' }))
    await userEvent.keyboard('Hi')
    expect(stampOf(stamp.id).dir).toBe('rtl')
    await userEvent.click(part('.stamp-dir'))
    expect(part('.stamp-dir').textContent).toBe('LTR')
  })

  it('keeps the font size within 6 to 72 and the focus in the field', async () => {
    const stamp = await newTextBox('abc')
    await act(async () => useDocument.getState().updateStamp(stamp.id, { fontSize: 71 }))
    const bigger = stage.querySelector<HTMLElement>('[aria-label="הגדלת הגופן"]')!
    await userEvent.click(bigger)
    await userEvent.click(bigger)
    expect(stampOf(stamp.id).fontSize).toBe(72)
    await act(async () => useDocument.getState().updateStamp(stamp.id, { fontSize: 7 }))
    const smaller = stage.querySelector<HTMLElement>('[aria-label="הקטנת הגופן"]')!
    await userEvent.click(smaller)
    await userEvent.click(smaller)
    expect(stampOf(stamp.id).fontSize).toBe(6)
    expect(document.activeElement).toBe(field())
  })

  it('sets the direction with Ctrl + right Shift, but not when a third key spoils the chord', async () => {
    const stamp = await newTextBox()
    await userEvent.keyboard('abc')
    expect(stampOf(stamp.id).dir).toBe('ltr')
    await userEvent.keyboard('{ControlLeft>}{ShiftRight>}a{/ShiftRight}{/ControlLeft}')
    expect(stampOf(stamp.id).dir).toBe('ltr')
    await userEvent.keyboard('{ControlLeft>}{ShiftRight>}{/ShiftRight}{/ControlLeft}')
    expect(stampOf(stamp.id)).toMatchObject({ dir: 'rtl', autoDir: false })
    expect(field().dir).toBe('rtl')
    await userEvent.keyboard('{ControlLeft>}{ShiftLeft>}{/ControlLeft}{/ShiftLeft}')
    expect(stampOf(stamp.id).dir).toBe('ltr')
  })

  it.each([1, 1.5, 2.25])('breaks lines after the same words as the text box raster, and stores their height, at scale %d', async (scale) => {
    await unmountAll()
    const texts = [
      'הסכם זה נחתם בין הצדדים ביום החתימה ויחול על כל השירותים המפורטים בנספח',
      'The supplier shall deliver the services described below within thirty days of signing',
      'שורה ראשונה\n\nשורה שלישית עם מילים נוספות שגולשות לשורה הבאה',
      // Browsers also break after a hyphen or a maqaf; the raster does not.
      'well-known terms apply to the service-level agreement signed here',
      'הסכם בין־לאומי עם צד־שלישי ותנאים נוספים כאן ועוד־ועוד',
    ]
    await mount(
      <div className="page" style={{ position: 'relative', width: W * scale, height: H * scale }}>
        <PlacementLayer pageNumber={1} size={{ width: W, height: H }} scale={scale} />
      </div>,
    )
    await document.fonts.load(`400 ${12 * textBoxPixelsPerUnit}px ${textBoxFontStack}`, 'אa')
    const measure = createSurface(1, 1).context
    measure.font = `400 ${12 * textBoxPixelsPerUnit}px ${textBoxFontStack}`
    for (const text of texts) {
      for (const width of [70, 95, 120, 150, 185]) {
        useDocument.setState({ stamps: [], selectedId: null })
        const stamp = await addStamp({ kind: 'textbox', text, x: 10, y: 10, width, dir: /^[a-z]/i.test(text) ? 'ltr' : 'rtl' })
        const label = `${text} @ ${width}`
        const max = (width - 2 * textBoxMargin) * textBoxPixelsPerUnit
        const lines = wrapText(text, max, (line) => measure.measureText(line).width)
        // A single word wider than the box is broken on screen only (the saved copy cuts it off).
        const brokenOnScreen = lines.some((line) => !/\s/.test(line.trim()) && measure.measureText(line).width > max)
        const element = document.querySelector<HTMLElement>('.stamp-text-field')!
        // The words of each screen line, grouped by where they stand.
        const rows = new Map<number, { top: number; words: string[] }>()
        for (const word of element.querySelectorAll<HTMLElement>('.stamp-word')) {
          const top = word.getBoundingClientRect().top
          const row = rows.get(Math.round(top)) ?? { top, words: [] }
          row.words.push(word.textContent!)
          rows.set(Math.round(top), row)
        }
        const sorted = [...rows.values()].sort((a, b) => a.top - b.top)
        const expectedLines = lines.map((line, index) => ({ index, words: line.trim().split(/\s+/).join(' ') })).filter((line) => line.words !== '')
        expect(sorted.map((row) => row.words.join(' ')), label).toEqual(expectedLines.map((line) => line.words))
        // Each line stands where the raster draws it: lines are fontSize × 1.35 units apart, however many.
        if (!brokenOnScreen) {
          for (const [k, row] of sorted.entries()) {
            const expectedOffset = (expectedLines[k].index - expectedLines[0].index) * 12 * 1.35 * scale
            expect(Math.abs(row.top - sorted[0].top - expectedOffset), `${label}, line ${k + 1}`).toBeLessThanOrEqual(0.25)
          }
        }
        const expectedHeight = lines.length * 12 * 1.35 + 2 * textBoxMargin
        const height = element.getBoundingClientRect().height / scale
        expect(Math.abs(stampOf(stamp.id).height - height), label).toBeLessThanOrEqual(0.5)
        if (brokenOnScreen) expect(height, label).toBeGreaterThan(expectedHeight)
        else expect(Math.abs(height - expectedHeight), label).toBeLessThanOrEqual(0.5)
      }
    }
  })

  it('types line feeds, shows a final empty line, and undoes and redoes by text', async () => {
    const stamp = await newTextBox()
    await userEvent.keyboard('abc{Enter}def{Enter}')
    expect(stampOf(stamp.id).text).toBe('abc\ndef\n')
    const lineHeight = 12 * 1.35
    expect(stampOf(stamp.id).height).toBeCloseTo(3 * lineHeight + 6, 0)
    await userEvent.keyboard('g')
    expect(stampOf(stamp.id).text).toBe('abc\ndef\ng')
    await userEvent.keyboard('{Control>}z{/Control}')
    expect(stampOf(stamp.id).text).toBe('abc\ndef\n')
    await userEvent.keyboard('{Control>}z{/Control}')
    expect(stampOf(stamp.id).text).toBe('abc\ndef')
    await userEvent.keyboard('{Control>}y{/Control}')
    expect(stampOf(stamp.id).text).toBe('abc\ndef\n')
    // Typing goes on where the caret was left.
    await userEvent.keyboard('x')
    expect(stampOf(stamp.id).text).toBe('abc\ndef\nx')
    await userEvent.keyboard('{ArrowUp}{End}-y')
    expect(stampOf(stamp.id).text).toBe('abc\ndef-y\nx')
  })
})
