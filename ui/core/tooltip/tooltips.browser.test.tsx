import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { userEvent } from 'vitest/browser'
import { LRI, PDI, withHint } from '../bidi'
import { useDocumentDirection } from '../documentDirection'
import { useLang } from '../lang'
import { Modal } from '../Modal'
import { PopupMenu } from '../PopupMenu'
import { Tooltip, TOOLTIP_ID } from './Tooltip'
import { canShowTooltip, installTooltips, SHOW_DELAY_MS, type TooltipOptions } from './tooltips'
import '../theme.css'

type SceneProps = { gone?: boolean; disabled?: boolean; dialog?: boolean }

function Scene({ gone, disabled, dialog }: SceneProps) {
  useDocumentDirection()
  return (
    <>
      <div style={{ display: 'flex', gap: 8, padding: 40 }}>
        <button type="button" id="zoom" className="icon-btn" aria-label="zoom" data-tooltip={withHint('הגדלה', 'Ctrl++')}>+</button>
        <div id="scroller" style={{ flex: 'none', width: 80, height: 60, overflow: 'auto' }}>
          <div style={{ height: 200 }}>
            {gone ? null : (
              <button type="button" id="close" className="icon-btn" aria-label="סגירה" data-tooltip="סגירת המסמך" disabled={disabled}>×</button>
            )}
          </div>
        </div>
        <PopupMenu label={{ en: 'Save', he: 'שמירה' }} trigger="menu" items={[{ label: { en: 'Copy', he: 'עותק' }, onChoose: () => {} }]} />
        <span id="plain">no tooltip here</span>
      </div>
      <Modal open={!!dialog} title={{ en: 'Dialog', he: 'חלון' }} onClose={() => {}}>
        <p>over everything</p>
      </Modal>
      <Tooltip />
    </>
  )
}

let root: Root
let host: HTMLDivElement
let stop: () => void = () => {}

const render = (props: SceneProps = {}) => act(async () => root.render(<Scene {...props} />))
const el = (selector: string) => document.querySelector<HTMLElement>(selector)!
const shown = () => [...document.querySelectorAll<HTMLElement>('[role="tooltip"]')].map((tip) => tip.textContent)
const tooltipFor = async (text: string) => expect.poll(shown).toEqual([text])
const none = async () => expect.poll(shown).toEqual([])
const install = (options?: TooltipOptions) => {
  stop = installTooltips(options)
}
// Long enough that a tooltip seen in a test can only have come by a way that skips the wait.
const NEVER = 600_000

beforeEach(async () => {
  useLang.getState().setLang('he')
  host = document.createElement('div')
  document.body.append(host)
  root = createRoot(host)
  await render()
})
afterEach(async () => {
  stop()
  await act(async () => root.unmount())
  host.remove()
})

describe('tooltips', () => {
  it('show after the pointer rests, below the control, described by it, in the interface direction', async () => {
    install()
    const zoom = el('#zoom')
    let pointerArrived = 0
    let tooltipArrived = 0
    zoom.addEventListener('pointerover', () => (pointerArrived ||= performance.now()))
    const watch = new MutationObserver(() => {
      if (!tooltipArrived && document.querySelector('[role="tooltip"]')) tooltipArrived = performance.now()
    })
    watch.observe(document.body, { childList: true, subtree: true })
    await userEvent.hover(zoom)
    await tooltipFor(`הגדלה (${LRI}Ctrl++${PDI})`)
    watch.disconnect()
    expect(tooltipArrived - pointerArrived).toBeGreaterThanOrEqual(SHOW_DELAY_MS - 5)

    const tip = el('[role="tooltip"]')
    expect(zoom.getAttribute('aria-describedby')).toBe(TOOLTIP_ID)
    expect(tip.id).toBe(TOOLTIP_ID)
    expect(tip.dir).toBe('rtl')
    await expect.poll(() => tip.hasAttribute('data-placing')).toBe(false)
    const [control, box] = [zoom.getBoundingClientRect(), tip.getBoundingClientRect()]
    expect(box.top).toBeGreaterThan(control.bottom)
    expect(Math.abs((box.left + box.right) / 2 - (control.left + control.right) / 2)).toBeLessThan(2)

    // The pointer moves off onto text: the tooltip goes, and the control is no longer described by it.
    await userEvent.hover(el('#plain'))
    await none()
    expect(zoom.hasAttribute('aria-describedby')).toBe(false)
  })

  it('show one at a time: the next control the pointer reaches takes over at once', async () => {
    install({ delayMs: NEVER })
    // Tab reaches the first control: keyboard focus shows its tooltip without the wait.
    await userEvent.keyboard('{Tab}')
    expect(document.activeElement).toBe(el('#zoom'))
    await tooltipFor(`הגדלה (${LRI}Ctrl++${PDI})`)
    await userEvent.keyboard('{Tab}')
    await tooltipFor('סגירת המסמך')
    // The pointer reaches another control while one shows: that one's tooltip replaces it at once.
    await userEvent.hover(el('[aria-haspopup="menu"]'))
    await tooltipFor('שמירה')
    expect(el('#close').hasAttribute('aria-describedby')).toBe(false)
  })

  // Each way a shown tooltip must go, with the pointer still resting on its control.
  const goes: [string, () => Promise<unknown>][] = [
    ['its control is pressed', () => userEvent.click(el('#close'))],
    ['Escape is pressed', () => userEvent.keyboard('{Escape}')],
    ['its control goes away', () => render({ gone: true })],
    ['its control is disabled', () => render({ disabled: true })],
    ['a dialog opens over it', () => render({ dialog: true })],
    ['its container scrolls', async () => void (el('#scroller').scrollTop = 30)],
    ['the window loses the focus', async () => void window.dispatchEvent(new FocusEvent('blur'))],
  ]
  it.each(goes)('go when %s', async (_, act) => {
    install()
    // From elsewhere: a pointer left on the same spot by the test before would not arrive again.
    await userEvent.hover(el('#plain'))
    await userEvent.hover(el('#close'))
    await tooltipFor('סגירת המסמך')
    await act()
    await none()
  })

  it('come back to a pressed control once the pointer has left it and returned', async () => {
    install()
    await userEvent.hover(el('#plain'))
    await userEvent.click(el('#close'))
    await userEvent.hover(el('#plain'))
    await userEvent.hover(el('#close'))
    await tooltipFor('סגירת המסמך')
  })

  it('stay away from an open menu, and come back once it closes', async () => {
    install()
    const trigger = el('[aria-haspopup="menu"]')
    await userEvent.hover(trigger)
    await tooltipFor('שמירה')
    await userEvent.click(trigger)
    await expect.poll(() => document.querySelector('[role="menu"]')).not.toBeNull()
    await none()
    // While the menu is open no control outside it may show one, its own button included.
    expect([trigger, el('#zoom'), el('#close')].map((control) => canShowTooltip(control))).toEqual([false, false, false])
    await userEvent.keyboard('{Escape}')
    await expect.poll(() => document.querySelector('[role="menu"]')).toBeNull()
    expect(canShowTooltip(el('#zoom'))).toBe(true)
    await userEvent.hover(el('#zoom'))
    await tooltipFor(`הגדלה (${LRI}Ctrl++${PDI})`)
  })

  it('show for a preview the pointer passes through, while presses and text still reach the page under it', async () => {
    install({ delayMs: 0 })
    // A page with a line of text, and over it a layer that ignores the pointer holding one preview box.
    const page = document.createElement('div')
    page.style.cssText = 'position: fixed; left: 10px; top: 150px; width: 300px; height: 150px; background: #eee'
    page.innerHTML = `<span id="page-text" style="position: absolute; left: 20px; top: 20px; font: 16px sans-serif">________</span>
      <span id="page-other" style="position: absolute; left: 20px; top: 100px; font: 16px sans-serif">Name:</span>
      <div style="position: absolute; inset: 0; pointer-events: none">
        <div id="preview" data-tooltip="תאריך" data-tooltip-through style="position: absolute; left: 10px; top: 10px; width: 150px; height: 40px; pointer-events: none">15.12.2026</div>
      </div>
      <button type="button" id="stamp" data-tooltip="חתימה" style="position: absolute; left: 200px; top: 15px; width: 40px; height: 30px">✎</button>`
    document.body.append(page)
    try {
      const under = el('#page-text')
      const text = under.getBoundingClientRect()
      const pressedOn: EventTarget[] = []
      page.addEventListener('pointerdown', (event) => pressedOn.push(event.target!))
      // What the engine hits under the preview is the page's own text: presses and selection go to it.
      expect(document.elementFromPoint((text.left + text.right) / 2, (text.top + text.bottom) / 2)).toBe(under)
      const away = () => userEvent.hover(el('#page-other'))

      await away()
      await userEvent.hover(under)
      await tooltipFor('תאריך')
      await away()
      await none()
      await userEvent.hover(under)
      await tooltipFor('תאריך')
      // Pressed: the page gets the press, and the tooltip stays away until the pointer has left.
      await userEvent.click(under)
      expect(pressedOn).toEqual([under])
      await none()
      await away()
      await userEvent.hover(under)
      await tooltipFor('תאריך')
      // A control with its own tooltip beside the preview takes over.
      await userEvent.hover(el('#stamp'))
      await tooltipFor('חתימה')
    } finally {
      page.remove()
    }
  })

  it('follow the language: English reads left to right', async () => {
    install()
    await act(async () => useLang.getState().setLang('en'))
    await userEvent.hover(el('#plain'))
    await userEvent.hover(el('#close'))
    await tooltipFor('סגירת המסמך')
    expect(el('[role="tooltip"]').dir).toBe('ltr')
  })
})
