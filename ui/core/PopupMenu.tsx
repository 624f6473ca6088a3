// A button that opens a menu panel below it, aligned to its end side.
import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react'
import { createPortal, flushSync } from 'react-dom'
import { pushEscapeLayer } from './escapeLayers'
import { Icon } from './icons'
import { useText, type Bilingual } from './lang'
import { isBilingual } from './Modal'
import './PopupMenu.css'

export type MenuItem = {
  kind?: 'item'
  key?: string
  label: Bilingual | ReactNode
  /** A second line of explanation under the label. */
  detail?: Bilingual | ReactNode
  /** Shown at the end side, always left to right (a shortcut, an extension). */
  hint?: string
  icon?: ReactNode
  /** Shows a tick: the current choice. */
  marked?: boolean
  disabled?: boolean
  danger?: boolean
  onChoose: () => void
}
/** A label above the group of items that follows it. */
export type MenuSection = { kind: 'section'; key?: string; label: Bilingual | ReactNode }
export type MenuSeparator = { kind: 'separator'; key?: string }
export type MenuEntry = MenuItem | MenuSection | MenuSeparator

export type PopupMenuProps = {
  /** The trigger's accessible name and tooltip. */
  label: Bilingual
  /** What the trigger button shows. */
  trigger: ReactNode
  triggerClassName?: string
  items: MenuEntry[]
  disabled?: boolean
  /** Panel width at least this many pixels. */
  minWidth?: number
  className?: string
}

const GAP = 4
const EDGE = 8

export function PopupMenu({ label, trigger, triggerClassName = 'btn btn-secondary', items, disabled, minWidth = 200, className }: PopupMenuProps) {
  const t = useText()
  const [open, setOpen] = useState(false)
  const triggerRef = useRef<HTMLButtonElement>(null)
  const panelRef = useRef<HTMLDivElement>(null)
  const [place, setPlace] = useState<CSSProperties>({})
  const menuId = useId()

  useEffect(() => {
    if (disabled) setOpen(false)
  }, [disabled])

  useLayoutEffect(() => {
    if (!open) return
    const measure = () => {
      const button = triggerRef.current
      if (!button) return
      const rect = button.getBoundingClientRect()
      const rtl = getComputedStyle(button).direction === 'rtl'
      const top = rect.bottom + GAP
      const style: CSSProperties = { top, minWidth, maxHeight: Math.max(120, window.innerHeight - top - EDGE) }
      // The end side is the right in LTR and the left in RTL.
      if (rtl) style.left = Math.max(EDGE, rect.left)
      else style.right = Math.max(EDGE, window.innerWidth - rect.right)
      setPlace(style)
    }
    measure()
    window.addEventListener('resize', measure)
    window.addEventListener('scroll', measure, true)
    return () => {
      window.removeEventListener('resize', measure)
      window.removeEventListener('scroll', measure, true)
    }
  }, [open, minWidth])

  useEffect(() => {
    if (!open) return
    const popLayer = pushEscapeLayer(() => {
      setOpen(false)
      triggerRef.current?.focus()
    })
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node
      if (triggerRef.current?.contains(target) || panelRef.current?.contains(target)) return
      setOpen(false)
    }
    document.addEventListener('pointerdown', onPress, true)
    panelRef.current?.focus({ preventScroll: true })
    return () => {
      popLayer()
      document.removeEventListener('pointerdown', onPress, true)
    }
  }, [open])

  const choose = (item: MenuItem) => {
    if (item.disabled) return
    // The menu is gone before the action runs (it may open a dialog or read the focus).
    flushSync(() => setOpen(false))
    triggerRef.current?.focus()
    item.onChoose()
  }

  const moveFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    const list = Array.from(panelRef.current?.querySelectorAll<HTMLButtonElement>('.menu-item:not(:disabled)') ?? [])
    if (event.key === 'Tab') {
      setOpen(false)
      return
    }
    if (!list.length || !['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key)) return
    event.preventDefault()
    const at = list.indexOf(document.activeElement as HTMLButtonElement)
    let next = 0
    if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % list.length
    else if (event.key === 'ArrowUp') next = at < 0 ? list.length - 1 : (at - 1 + list.length) % list.length
    else if (event.key === 'End') next = list.length - 1
    list[next].focus()
  }

  const show = (value: Bilingual | ReactNode) => (isBilingual(value) ? t(value) : value)

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={triggerClassName}
        aria-label={t(label)}
        // No tooltip shows while its menu is open (the tooltip watcher keeps them off open menus).
        data-tooltip={t(label)}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        {trigger}
      </button>
      {open
        ? createPortal(
            <div
              ref={panelRef}
              id={menuId}
              className={'menu-panel' + (className ? ' ' + className : '')}
              role="menu"
              aria-label={t(label)}
              tabIndex={-1}
              style={place}
              onKeyDown={moveFocus}
            >
              {items.map((entry, index) => {
                const key = entry.key ?? String(index)
                if (entry.kind === 'separator') return <div key={key} className="menu-separator" role="separator" />
                if (entry.kind === 'section') return <div key={key} className="menu-section" role="presentation">{show(entry.label)}</div>
                const marked = entry.marked !== undefined
                return (
                  <button
                    key={key}
                    type="button"
                    role={marked ? 'menuitemcheckbox' : 'menuitem'}
                    aria-checked={marked ? entry.marked : undefined}
                    className={'menu-item' + (entry.danger ? ' menu-item-danger' : '')}
                    disabled={entry.disabled}
                    onClick={() => choose(entry)}
                  >
                    <span className="menu-item-lead" aria-hidden="true">
                      {entry.marked ? <Icon name="check" size={16} /> : entry.icon ?? null}
                    </span>
                    <span className="menu-item-text">
                      <span className="menu-item-label">{show(entry.label)}</span>
                      {entry.detail ? <span className="menu-item-detail">{show(entry.detail)}</span> : null}
                    </span>
                    {entry.hint ? <span className="menu-item-hint" dir="ltr">{entry.hint}</span> : null}
                  </button>
                )
              })}
            </div>,
            document.body,
          )
        : null}
    </>
  )
}
