// The modal dialog: backdrop, centred panel, Escape and backdrop close, focus kept inside.
import { isValidElement, useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import { pushEscapeLayer } from './escapeLayers'
import { Icon } from './icons'
import { useText, type Bilingual } from './lang'
import './Modal.css'

const closeLabel: Bilingual = { en: 'Close', he: 'סגירה' }

export type ModalProps = {
  open: boolean
  /** A bilingual text (picked on display) or any content; no title means no header. */
  title?: Bilingual | ReactNode
  onClose: () => void
  children?: ReactNode
  footer?: ReactNode
  /** Panel width in pixels (default 440); the panel never exceeds the window. */
  width?: number
  className?: string
}

/** Mark the control that takes the focus when the dialog opens with `data-autofocus`. */
export function Modal(props: ModalProps) {
  if (!props.open) return null
  return createPortal(<ModalPanel {...props} />, document.body)
}

export function isBilingual(value: unknown): value is Bilingual {
  return (
    typeof value === 'object' && value !== null && !isValidElement(value) &&
    typeof (value as Bilingual).he === 'string' && typeof (value as Bilingual).en === 'string'
  )
}

const focusableSelector =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]'

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusableSelector)).filter((el) => el.getClientRects().length > 0)
}

function ModalPanel({ title, onClose, children, footer, width = 440, className }: ModalProps) {
  const t = useText()
  const panelRef = useRef<HTMLDivElement>(null)
  const closeRef = useRef(onClose)
  const pressedOnBackdrop = useRef(false)
  const titleId = useId()

  useLayoutEffect(() => {
    closeRef.current = onClose
  })

  useEffect(() => pushEscapeLayer(() => closeRef.current()), [])

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null
    const panel = panelRef.current!
    const first = panel.querySelector<HTMLElement>('[data-autofocus]') ?? panel
    first.focus({ preventScroll: true })
    return () => {
      // Give the focus back to what had it, when it is still on the page.
      if (previous?.isConnected) previous.focus({ preventScroll: true })
    }
  }, [])

  const keepFocusInside = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab') return
    const panel = panelRef.current!
    const list = focusables(panel)
    if (list.length === 0) {
      event.preventDefault()
      panel.focus()
      return
    }
    const first = list[0]
    const last = list[list.length - 1]
    const active = document.activeElement
    if (!panel.contains(active) || active === panel) {
      event.preventDefault()
      ;(event.shiftKey ? last : first).focus()
    } else if (event.shiftKey && active === first) {
      event.preventDefault()
      last.focus()
    } else if (!event.shiftKey && active === last) {
      event.preventDefault()
      first.focus()
    }
  }

  const shownTitle = isBilingual(title) ? t(title) : title
  return (
    <div
      className="modal-backdrop"
      onPointerDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget
      }}
      onClick={(e) => {
        // Only a press that started and ended on the backdrop closes (not a drag out of a field).
        if (e.target === e.currentTarget && pressedOnBackdrop.current) closeRef.current()
        pressedOnBackdrop.current = false
      }}
    >
      <div
        ref={panelRef}
        className={'modal-panel' + (className ? ' ' + className : '')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={shownTitle ? titleId : undefined}
        tabIndex={-1}
        style={{ width }}
        onKeyDown={keepFocusInside}
      >
        {shownTitle ? (
          <header className="modal-header">
            <h2 id={titleId} className="modal-title">{shownTitle}</h2>
            <button type="button" className="icon-btn modal-close" aria-label={t(closeLabel)} data-tooltip={t(closeLabel)} onClick={() => closeRef.current()}>
              <Icon name="close" />
            </button>
          </header>
        ) : null}
        <div className="modal-body">{children}</div>
        {footer ? <footer className="modal-footer">{footer}</footer> : null}
      </div>
    </div>
  )
}
