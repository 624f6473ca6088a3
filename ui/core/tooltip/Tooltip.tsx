// Draws the one tooltip the watcher shows (tooltips.ts), placed in the window by its control.
import { useLayoutEffect, useRef, useState } from 'react'
import { createPortal } from 'react-dom'
import { placeTooltip, type TooltipPlace } from './placement'
import { useTooltip } from './tooltips'
import './tooltip.css'

export const TOOLTIP_ID = 'nibora-tooltip'

function describe(anchor: HTMLElement): () => void {
  const before = anchor.getAttribute('aria-describedby')
  const ids = (before ?? '').split(/\s+/).filter(Boolean)
  if (!ids.includes(TOOLTIP_ID)) anchor.setAttribute('aria-describedby', [...ids, TOOLTIP_ID].join(' '))
  return () => {
    const now = (anchor.getAttribute('aria-describedby') ?? '').split(/\s+/).filter((id) => id && id !== TOOLTIP_ID)
    if (now.length) anchor.setAttribute('aria-describedby', now.join(' '))
    else anchor.removeAttribute('aria-describedby')
  }
}

export function Tooltip() {
  const anchor = useTooltip((s) => s.anchor)
  const text = useTooltip((s) => s.text)
  const ref = useRef<HTMLDivElement>(null)
  const [place, setPlace] = useState<TooltipPlace | null>(null)
  // Plain texts read in the interface's direction (a hint or a name inside keeps its own isolates).
  const dir = document.documentElement.dir === 'rtl' ? 'rtl' : 'ltr'

  useLayoutEffect(() => {
    setPlace(null)
  }, [anchor, text])

  useLayoutEffect(() => {
    const tip = ref.current
    if (!anchor || !tip || place) return
    const size = tip.getBoundingClientRect()
    setPlace(placeTooltip(anchor.getBoundingClientRect(), { width: size.width, height: size.height }, { width: innerWidth, height: innerHeight }, dir))
  }, [anchor, text, place, dir])

  useLayoutEffect(() => (anchor ? describe(anchor) : undefined), [anchor])

  if (!anchor) return null
  return createPortal(
    <div
      ref={ref}
      id={TOOLTIP_ID}
      role="tooltip"
      className="tooltip"
      dir={dir}
      lang={anchor.closest('[lang]')?.getAttribute('lang') ?? undefined}
      data-side={place?.side}
      data-placing={place ? undefined : ''}
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0 }}
    >
      {text}
    </div>,
    document.body,
  )
}
