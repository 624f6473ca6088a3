// The page-number box: the current page, typed navigation and the page count; left to right.
import { useRef, useState, type KeyboardEvent } from 'react'
import { useDocument } from '../documentStore'
import { useText, type Bilingual } from '../lang'
import { useView } from '../viewStore'
import './viewControls.css'

const texts = {
  page: { en: 'Page', he: 'עמוד' },
  pageNumber: { en: 'Page number', he: 'מספר עמוד' },
} satisfies Record<string, Bilingual>

/** Digits only; a typed page is gone to when the field is left, Escape leaves without moving. */
export function PageNumberBox() {
  const t = useText()
  const page = useView((s) => s.page)
  const count = useDocument((s) => s.sizes.length)
  const [draft, setDraft] = useState<string | null>(null)
  const discard = useRef(false)

  const commit = () => {
    const typed = draft
    setDraft(null)
    if (discard.current || typed === null) {
      discard.current = false
      return
    }
    const n = /^\d+$/.test(typed) ? Number(typed) : NaN
    if (n >= 1 && n <= count) useView.getState().go(n)
  }

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault()
      event.currentTarget.blur()
    } else if (event.key === 'Escape') {
      event.preventDefault()
      event.stopPropagation()
      discard.current = true
      event.currentTarget.blur()
    } else if ((event.key === 'Home' || event.key === 'End') && !event.ctrlKey && !event.metaKey) {
      // They move the caret here, not the document.
      event.stopPropagation()
    }
  }

  return (
    <div className="page-number" dir="ltr">
      <input
        className="input page-number-input"
        type="text"
        inputMode="numeric"
        data-tooltip={t(texts.page)}
        aria-label={t(texts.pageNumber)}
        value={draft ?? String(page)}
        size={Math.max(2, String(count).length)}
        onMouseDown={(event) => {
          // A click selects the whole number: the mouse-up that follows would put a caret in the
          // selection made on focus, so the press focuses the field itself.
          if (event.button !== 0 || document.activeElement === event.currentTarget) return
          event.preventDefault()
          event.currentTarget.focus()
        }}
        onFocus={(event) => {
          setDraft(String(page))
          event.currentTarget.select()
        }}
        onChange={(event) => setDraft(event.currentTarget.value.replace(/\D+/g, ''))}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
      <span className="page-number-count">/ {count}</span>
    </div>
  )
}
