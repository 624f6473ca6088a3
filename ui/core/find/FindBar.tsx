// The find bar over the pages: matches as the user types, Enter / Shift+Enter (and F3) move between
// them, Escape closes the bar and gives the focus back to where it was.
import { useEffect, useRef } from 'react'
import { withHint } from '../bidi'
import { useDocument } from '../documentStore'
import { Icon } from '../icons'
import { useText } from '../lang'
import { cancelSearch, search, step } from './findFlow'
import { currentOrdinal, useFind } from './findStore'
import { findTexts, matchCount } from './texts'
import './find.css'

/** The pause after the last key press before a search starts. */
export const FIND_DEBOUNCE_MS = 250

// Where the focus was when the bar opened; it goes back there when the bar closes.
let returnFocus: HTMLElement | null = null

/** Opens the bar (or, when open, focuses it and selects its text). */
export function openFind(): void {
  const active = document.activeElement
  if (!useFind.getState().open && active instanceof HTMLElement && !active.closest('.find-bar')) returnFocus = active
  useFind.getState().show()
}

export function closeFind(): void {
  cancelSearch()
  useFind.getState().hide()
  const target = returnFocus
  returnFocus = null
  if (target && target.isConnected) target.focus()
  else if (document.activeElement instanceof HTMLElement && document.activeElement.closest('.find-bar')) document.activeElement.blur()
}

/** Next or previous match; from the keys, also while the bar is closed but a query is kept. */
export function findAgain(direction: 1 | -1): void {
  const { query, open } = useFind.getState()
  if (!open) openFind()
  if (query.trim()) step(direction)
}

export function FindBar() {
  const t = useText()
  const open = useFind((s) => s.open)
  const pdf = useDocument((s) => s.pdf)
  // Another document: the old matches and a running search go with the old one.
  useEffect(() => {
    cancelSearch()
    useFind.getState().clear()
    useFind.getState().hide()
  }, [pdf])
  useEffect(
    () => () => {
      cancelSearch()
      useFind.getState().clear()
      useFind.getState().hide()
    },
    [],
  )
  if (!open) return null
  return <FindBarOpen t={t} />
}

function FindBarOpen({ t }: { t: ReturnType<typeof useText> }) {
  const input = useRef<HTMLInputElement>(null)
  const focusSeq = useFind((s) => s.focusSeq)
  const query = useFind((s) => s.query)
  const counts = useFind((s) => s.counts)
  const total = useFind((s) => s.total)
  const current = useFind((s) => s.current)
  const done = useFind((s) => s.done)
  const noText = useFind((s) => s.noText)
  const searched = useFind((s) => s.searched)
  const pages = useDocument((s) => s.sizes.length)
  const searchedFor = useRef<string | null>(null)
  const timer = useRef(0)

  useEffect(() => {
    input.current?.focus()
    input.current?.select()
  }, [focusSeq])
  // Reopened with the last query: its finished search still counts; an unfinished one starts again.
  useEffect(() => {
    const { query: kept, done: finished } = useFind.getState()
    if (!kept.trim()) return
    if (finished) searchedFor.current = kept
    else run(kept)
  }, [])
  useEffect(() => () => window.clearTimeout(timer.current), [])

  const run = (text: string) => {
    window.clearTimeout(timer.current)
    searchedFor.current = text
    void search(text)
  }
  const onChange = (text: string) => {
    useFind.getState().setQuery(text)
    window.clearTimeout(timer.current)
    timer.current = window.setTimeout(() => run(text), FIND_DEBOUNCE_MS)
  }
  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault()
      event.stopPropagation()
      closeFind()
    } else if (event.key === 'Enter' || event.key === 'F3') {
      event.preventDefault()
      event.stopPropagation()
      // A query typed faster than the pause is searched at once; a searched one moves on.
      if (searchedFor.current !== query) run(query)
      else step(event.shiftKey ? -1 : 1)
    }
  }

  const hasQuery = query.trim() !== ''
  const searching = hasQuery && searchedFor.current === query && !done
  const percent = pages ? Math.floor((searched / pages) * 100) : 0
  let status = ''
  if (hasQuery && searchedFor.current === query) {
    if (done && noText) status = t(findTexts.noText)
    else if (total > 0) status = t(matchCount(currentOrdinal(counts, current), total))
    else if (done) status = t(findTexts.noMatches)
  }

  return (
    <div className="find-bar" role="search">
      <Icon name="search" size={16} className="find-icon" />
      <input
        ref={input}
        className="find-input"
        type="search"
        dir="auto"
        value={query}
        placeholder={t(findTexts.find)}
        aria-label={t(findTexts.field)}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
        autoComplete="off"
      />
      <span className="find-status" role="status" aria-live="polite">
        {status}
        {searching ? <span className="find-progress" data-tooltip={`${t(findTexts.searching)} ${percent}%`}>{` ${percent}%`}</span> : null}
      </span>
      <button type="button" className="icon-btn find-btn" disabled={total === 0} aria-label={withHint(t(findTexts.previous), 'Shift+Enter')} data-tooltip={withHint(t(findTexts.previous), 'Shift+Enter')} onClick={() => step(-1)}>
        <Icon name="chevronUp" size={16} />
      </button>
      <button type="button" className="icon-btn find-btn" disabled={total === 0} aria-label={withHint(t(findTexts.next), 'Enter')} data-tooltip={withHint(t(findTexts.next), 'Enter')} onClick={() => step(1)}>
        <Icon name="chevronDown" size={16} />
      </button>
      <button type="button" className="icon-btn find-btn" aria-label={withHint(t(findTexts.close), 'Esc')} data-tooltip={withHint(t(findTexts.close), 'Esc')} onClick={closeFind}>
        <Icon name="close" size={16} />
      </button>
      {searching ? <div className="find-bar-progress" style={{ width: `${percent}%` }} aria-hidden="true" /> : null}
    </div>
  )
}
