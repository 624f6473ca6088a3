// The interface's own tooltips. A control names its tooltip with `data-tooltip`; one window-wide
// watcher shows it after a short rest of the pointer (at once on keyboard focus) and takes it away
// as soon as the control is left, pressed, removed, disabled, hidden or covered by a menu or a
// dialog. The browser's `title` tooltips are not used for controls: the desktop engine draws them
// as windows of their own, updated only when the pointer moves, so they stayed on screen after
// their control was gone.
import { create } from 'zustand'

/** The attribute that holds a control's tooltip text. */
export const TOOLTIP_ATTRIBUTE = 'data-tooltip'
/**
 * Marks a tooltip's element that lets the pointer through to what lies under it (pointer-events:
 * none, such as a preview drawn over a page): it is found by where the pointer is, not by the
 * events, and presses still reach the page.
 */
export const TOOLTIP_THROUGH_ATTRIBUTE = 'data-tooltip-through'
/** How long the pointer rests on a control before its tooltip shows. */
export const SHOW_DELAY_MS = 500
/** After a tooltip closed because the pointer moved on, the next control's shows at once for this long. */
export const WARM_MS = 400

export type TooltipStore = {
  /** The control whose tooltip shows, if any: one at a time. */
  anchor: HTMLElement | null
  text: string
  show: (anchor: HTMLElement, text: string) => void
  hide: () => void
}

export const useTooltip = create<TooltipStore>()((set) => ({
  anchor: null,
  text: '',
  show: (anchor, text) => set({ anchor, text }),
  hide: () => set({ anchor: null, text: '' }),
}))

const selector = `[${TOOLTIP_ATTRIBUTE}]`
// Open layers that cover the rest of the interface: a control outside them shows no tooltip.
const overlays = '[role="menu"], [role="dialog"][aria-modal="true"]'

function anchorOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>(selector) : null
}

const throughSelector = `[${TOOLTIP_ATTRIBUTE}][${TOOLTIP_THROUGH_ATTRIBUTE}]`

/** The topmost element that lets the pointer through and lies under `at`, if any. */
function throughAnchorAt(at: Point): HTMLElement | null {
  const all = document.querySelectorAll<HTMLElement>(throughSelector)
  for (let i = all.length - 1; i >= 0; i--) {
    const box = all[i].getBoundingClientRect()
    if (at.x >= box.left && at.x < box.right && at.y >= box.top && at.y < box.bottom) return all[i]
  }
  return null
}

const isThrough = (anchor: HTMLElement | null) => !!anchor?.hasAttribute(TOOLTIP_THROUGH_ATTRIBUTE)

const textOf = (anchor: HTMLElement) => anchor.getAttribute(TOOLTIP_ATTRIBUTE)?.trim() ?? ''

type Point = { x: number; y: number }

/** Whether the control can show its tooltip now; `at` is where the pointer rests on it. */
export function canShowTooltip(anchor: HTMLElement, at?: Point | null): boolean {
  if (!anchor.isConnected || !textOf(anchor)) return false
  if (anchor.matches(':disabled') || anchor.closest('[aria-disabled="true"], [inert], [hidden]')) return false
  const box = anchor.getBoundingClientRect()
  if (anchor.getClientRects().length === 0 || box.width === 0 || box.height === 0) return false
  if (typeof anchor.checkVisibility === 'function' && !anchor.checkVisibility({ visibilityProperty: true, opacityProperty: true })) return false
  if (box.bottom <= 0 || box.right <= 0 || box.top >= innerHeight || box.left >= innerWidth) return false
  for (const layer of document.querySelectorAll(overlays)) if (!layer.contains(anchor)) return false
  // Something drawn over the control (a menu, a dialog's backdrop, an overlay) covers it.
  const inside = at && at.x >= box.left && at.x <= box.right && at.y >= box.top && at.y <= box.bottom
  const x = inside ? at.x : Math.min(Math.max((box.left + box.right) / 2, 0), innerWidth - 1)
  const y = inside ? at.y : Math.min(Math.max((box.top + box.bottom) / 2, 0), innerHeight - 1)
  const hit = document.elementFromPoint(x, y)
  if (!hit || anchor.contains(hit) || hit.contains(anchor)) return true
  // One that lets the pointer through is hit through: it is covered only by something outside what
  // it is drawn on, or by another control with a tooltip of its own.
  if (!isThrough(anchor)) return false
  let surface = anchor.parentElement
  while (surface && getComputedStyle(surface).pointerEvents === 'none') surface = surface.parentElement
  const hitAnchor = anchorOf(hit)
  return !!surface?.contains(hit) && (!hitAnchor || hitAnchor === anchor)
}

export type TooltipOptions = { delayMs?: number; warmMs?: number }

/** Starts the window-wide tooltip watcher; returns its removal. */
export function installTooltips({ delayMs = SHOW_DELAY_MS, warmMs = WARM_MS }: TooltipOptions = {}): () => void {
  const store = useTooltip
  // The control whose tooltip shows or waits to show, and what brought it.
  let current: HTMLElement | null = null
  let source: 'pointer' | 'focus' = 'pointer'
  let timer: ReturnType<typeof setTimeout> | undefined
  let pointer: Point | null = null
  // A control pressed under the pointer shows no tooltip again until the pointer leaves it.
  let pressed: HTMLElement | null = null
  let warmUntil = 0
  // Focus moved by Tab shows a tooltip; focus that follows a click or a closing menu does not.
  let tabbed = false

  const observer = new MutationObserver(() => recheck())
  const watch = () =>
    observer.observe(document.documentElement, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: [TOOLTIP_ATTRIBUTE, 'disabled', 'aria-disabled', 'hidden', 'inert', 'class', 'style', 'role', 'aria-modal'],
    })

  function hide(warm = false): void {
    clearTimeout(timer)
    timer = undefined
    const wasShown = store.getState().anchor !== null
    current = null
    observer.disconnect()
    if (wasShown) store.getState().hide()
    warmUntil = warm && wasShown ? performance.now() + warmMs : 0
  }

  function showNow(): void {
    timer = undefined
    if (!current || !canShowTooltip(current, source === 'pointer' ? pointer : null)) return hide()
    store.getState().show(current, textOf(current))
  }

  function begin(anchor: HTMLElement, from: 'pointer' | 'focus'): void {
    const warm = store.getState().anchor !== null || performance.now() < warmUntil
    hide()
    current = anchor
    source = from
    watch()
    if (from === 'focus' || warm) showNow()
    else timer = setTimeout(showNow, delayMs)
  }

  // The page changed: the control may be gone, disabled, hidden, covered, or have a new text.
  function recheck(): void {
    if (!current) return
    if (!canShowTooltip(current, source === 'pointer' ? pointer : null)) return hide()
    const { anchor, text } = store.getState()
    if (anchor === current && text !== textOf(current)) store.getState().show(current, textOf(current))
  }

  // The control under the pointer: the one the event reached, else one the pointer passes through to it.
  const hovered = (event: PointerEvent) => anchorOf(event.target) ?? (pointer ? throughAnchorAt(pointer) : null)
  const pointerAt = (anchor: HTMLElement | null) => {
    if (pressed && anchor !== pressed) pressed = null
    if (anchor === current) return
    if (anchor && anchor !== pressed) begin(anchor, 'pointer')
    else if (current && source === 'pointer') hide(true)
  }
  const onPointerOver = (event: PointerEvent) => {
    if (event.pointerType === 'touch') return
    pointer = { x: event.clientX, y: event.clientY }
    pointerAt(hovered(event))
  }
  const onPointerMove = (event: PointerEvent) => {
    pointer = { x: event.clientX, y: event.clientY }
    if (event.pointerType === 'touch') return
    // Entering or leaving an element the pointer passes through sends no pointerover: told by the place.
    const anchor = hovered(event)
    if (anchor !== current && (isThrough(anchor) || isThrough(current))) pointerAt(anchor)
  }
  const onPointerOut = (event: PointerEvent) => {
    // Out of the window (or the web view): nothing receives the pointer next.
    if (event.relatedTarget === null && source === 'pointer') {
      pressed = null
      hide()
    }
  }
  const onPointerDown = (event: PointerEvent) => {
    tabbed = false
    pointer = { x: event.clientX, y: event.clientY }
    pressed = hovered(event)
    hide()
  }
  const onKeyDown = (event: KeyboardEvent) => {
    tabbed = event.key === 'Tab'
    hide()
  }
  const onFocusIn = (event: FocusEvent) => {
    const anchor = anchorOf(event.target)
    if (!anchor || !tabbed || !(event.target as Element).matches(':focus-visible')) return
    begin(anchor, 'focus')
  }
  const onFocusOut = (event: FocusEvent) => {
    if (source === 'focus' && current && !current.contains(event.relatedTarget as Node | null)) hide()
  }
  const onScroll = (event: Event) => {
    const scrolled = event.target
    if (current && (scrolled === document || (scrolled instanceof Node && scrolled.contains(current)))) hide()
  }
  const onAway = () => hide()
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') hide()
  }

  const on = [
    [document, 'pointerover', onPointerOver],
    [document, 'pointermove', onPointerMove],
    [document, 'pointerout', onPointerOut],
    [document, 'pointerdown', onPointerDown],
    // On the document, after the Escape of menus and dialogs has been taken on the window.
    [document, 'keydown', onKeyDown],
    [document, 'focusin', onFocusIn],
    [document, 'focusout', onFocusOut],
    [document, 'scroll', onScroll],
    [document, 'wheel', onAway],
    [document, 'visibilitychange', onVisibility],
    [window, 'blur', onAway],
    [window, 'resize', onAway],
  ] as [EventTarget, string, EventListener][]
  for (const [target, type, listener] of on) target.addEventListener(type, listener, { capture: true, passive: true })
  return () => {
    hide()
    for (const [target, type, listener] of on) target.removeEventListener(type, listener, { capture: true })
  }
}
