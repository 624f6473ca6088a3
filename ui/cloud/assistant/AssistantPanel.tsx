// The assistant panel beside the pages: the conversation about the open cloud document, its
// proposals to check and apply, quick prompts and the question field.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react'
import { useBusy } from '../../core/busy'
import { useDocument } from '../../core/documentStore'
import { Icon } from '../../core/icons'
import { useText } from '../../core/lang'
import { useView } from '../../core/viewStore'
import { assistant, useAssistant, useGates } from './app'
import {
  assistantBusy,
  fillable,
  noticeText,
  notFilledText,
  placeholder,
  proposalKey,
  QUESTION_LIMIT,
  quickPrompts,
  shownLabel,
  type DoneEntry,
  type Entry,
  type FillProposal,
} from './rules'
import { appliedSummary, assistantTexts, fillButton, pageLink, proposedSummary } from './texts'
import './assistant.css'

function useAssistantBusy(): boolean {
  const appBusy = useBusy((s) => s.busy !== null)
  const entries = useAssistant((s) => s.entries)
  return assistantBusy(appBusy, entries)
}

export function AssistantPanel() {
  const t = useText()
  const gates = useGates()
  const cloudId = useDocument((s) => (s.file?.origin.kind === 'cloud' ? s.file.origin.documentId : null))
  const entries = useAssistant((s) => s.entries)
  const busy = useAssistantBusy()
  const setAI = useView((s) => s.setAI)
  const conversation = useRef<HTMLDivElement>(null)

  // The conversation belongs to the cloud document the panel is shown for.
  useEffect(() => {
    if (cloudId !== null) useAssistant.getState().start(cloudId)
  }, [cloudId])

  useEffect(() => {
    const box = conversation.current
    if (box) box.scrollTo({ top: box.scrollHeight, behavior: 'smooth' })
  }, [entries])

  return (
    <aside className="assistant-panel" aria-label={t(assistantTexts.title)}>
      <header className="assistant-panel-header">
        <Icon name="sparkle" size={18} />
        <h2>{t(assistantTexts.title)}</h2>
        <button type="button" className="icon-btn" aria-label={t(assistantTexts.close)} data-tooltip={t(assistantTexts.close)} onClick={() => setAI(false)}>
          <Icon name="close" />
        </button>
      </header>

      <div className="assistant-conversation" ref={conversation}>
        {gates.notice ? (
          <p className="assistant-notice" role="note">{t(noticeText(gates.notice))}</p>
        ) : entries.length === 0 ? (
          <div className="assistant-intro">
            <h3>{t(assistantTexts.introTitle)}</h3>
            <p>{t(assistantTexts.introBody)}</p>
            {!gates.fillAllowed ? <p className="assistant-locked"><Icon name="lock" size={14} />{t(assistantTexts.introLocked)}</p> : null}
          </div>
        ) : null}
        {entries.map((entry) => (
          <EntryView key={entry.id} entry={entry} fillAllowed={gates.fillAllowed} busy={busy} />
        ))}
      </div>

      {gates.available ? (
        <div className="assistant-prompts">
          {quickPrompts(gates.fillAllowed).map((prompt) => (
            <button key={prompt.en} type="button" className="assistant-prompt" disabled={busy} onClick={() => void assistant.ask(t(prompt))}>
              {t(prompt)}
            </button>
          ))}
        </div>
      ) : null}

      <QuestionField available={gates.available} busy={busy} placeholderText={t(placeholder(gates))} />
    </aside>
  )
}

function QuestionField({ available, busy, placeholderText }: { available: boolean; busy: boolean; placeholderText: string }) {
  const t = useText()
  const [draft, setDraft] = useState('')
  const send = () => void assistant.ask(draft, () => setDraft(''))
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter while an input method composes belongs to the composition.
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing || event.keyCode === 229) return
    event.preventDefault()
    send()
  }
  return (
    <div className="assistant-input">
      <textarea
        rows={2}
        // An empty field follows the interface's direction, so that the placeholder sits on its side.
        dir={draft ? 'auto' : undefined}
        aria-label={t(assistantTexts.question)}
        placeholder={placeholderText}
        disabled={!available}
        maxLength={QUESTION_LIMIT}
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {draft.length >= QUESTION_LIMIT * 0.9 ? (
        <span className="assistant-count" dir="ltr">{`${draft.length}/${QUESTION_LIMIT}`}</span>
      ) : null}
      <button
        type="button"
        className="btn btn-primary assistant-send"
        aria-label={t(assistantTexts.send)}
        data-tooltip={t(assistantTexts.send)}
        disabled={!available || draft.trim() === '' || busy}
        onClick={send}
      >
        <Icon name="send" size={16} className="mirror-rtl" />
      </button>
    </div>
  )
}

function EntryView({ entry, fillAllowed, busy }: { entry: Entry; fillAllowed: boolean; busy: boolean }) {
  const t = useText()
  return (
    <div className={`assistant-entry assistant-entry-${entry.state}`} data-entry={entry.id}>
      <p className="assistant-question" dir="auto">{entry.question}</p>
      {entry.state === 'pending' ? (
        <p className="assistant-reading" role="status"><span className="spinner" aria-hidden="true" />{t(assistantTexts.reading)}</p>
      ) : entry.state === 'error' ? (
        <div className="assistant-error" role="alert">
          <p>{t(entry.message)}</p>
          {entry.code === 'ai_failed' ? (
            <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => void assistant.retry(entry.id)}>
              <Icon name="refresh" size={14} />
              {t(assistantTexts.retry)}
            </button>
          ) : null}
        </div>
      ) : (
        <Answer entry={entry} fillAllowed={fillAllowed} busy={busy} />
      )}
    </div>
  )
}

function Answer({ entry, fillAllowed, busy }: { entry: DoneEntry; fillAllowed: boolean; busy: boolean }) {
  const t = useText()
  const { res, applied } = entry
  const count = fillable(entry.fills).length
  const warning = notFilledText(res)
  return (
    <div className="assistant-answer">
      {res.answer ? <p className="assistant-answer-text" dir="auto">{res.answer}</p> : null}
      {applied ? (
        <div className="assistant-box assistant-applied" role="group" aria-label={t(entry.undone ? assistantTexts.undone : appliedSummary(applied.fills.length, applied.version))}>
          {entry.undone ? (
            <p className="assistant-box-title">{t(assistantTexts.undone)}</p>
          ) : (
            <>
              <p className="assistant-box-title"><Icon name="check" size={14} />{t(appliedSummary(applied.fills.length, applied.version))}</p>
              <ProposalRows fills={applied.fills} />
              {fillAllowed ? (
                <button type="button" className={'btn btn-secondary btn-sm' + (entry.applying ? ' loading' : '')} disabled={busy} onClick={() => void assistant.undo(entry.id)}>
                  {entry.applying ? <span className="spinner" aria-hidden="true" /> : <Icon name="undo" size={14} className="mirror-rtl" />}
                  {t(assistantTexts.undo)}
                </button>
              ) : null}
            </>
          )}
        </div>
      ) : null}
      {entry.fills.length > 0 ? (
        <div className="assistant-box assistant-proposed" role="group" aria-label={t(proposedSummary(entry.fills.length))}>
          <p className="assistant-box-title">{t(proposedSummary(entry.fills.length))}</p>
          <ProposalRows fills={entry.fills} entry={entry} />
          <div className="assistant-box-actions">
            <button
              type="button"
              className={'btn btn-primary btn-sm' + (entry.applying ? ' loading' : '')}
              aria-busy={entry.applying}
              disabled={!fillAllowed || busy || count === 0}
              onClick={() => void assistant.fill(entry.id)}
            >
              {entry.applying ? <span className="spinner" aria-hidden="true" /> : null}
              {t(fillButton(count))}
            </button>
            <button type="button" className="btn btn-ghost btn-sm" disabled={entry.applying} onClick={() => assistant.cancelProposals(entry.id)}>
              {t(assistantTexts.cancel)}
            </button>
          </div>
        </div>
      ) : null}
      {warning ? <p className="assistant-warning" role="note"><Icon name="alert" size={14} />{t(warning)}</p> : null}
      {res.missing.length > 0 ? (
        <p className="assistant-missing">
          {t(assistantTexts.notKnown)}
          <bdi>{res.missing.join(' · ')}</bdi>
        </p>
      ) : null}
      {res.model ? <p className="assistant-model" dir="ltr">{res.model}</p> : null}
    </div>
  )
}

/** The rows of a proposal list: read-only chips, or text fields of the entry's editable proposals. */
function ProposalRows({ fills, entry }: { fills: FillProposal[]; entry?: DoneEntry }) {
  const t = useText()
  const go = useView((s) => s.go)
  return (
    <ul className="assistant-proposals">
      {fills.map((fill, index) => {
        const label = shownLabel(fill.label)
        return (
          <li key={proposalKey(fill, index)} className="assistant-proposal">
            <button type="button" className="assistant-page-link" data-tooltip={t(assistantTexts.goToPage)} onClick={() => go(fill.page)}>
              {t(pageLink(fill.page))}
            </button>
            <span className="assistant-label" data-tooltip={label} dir="auto">{label}</span>
            {entry ? (
              <>
                <input
                  className="input assistant-value-field"
                  dir={fill.text ? 'auto' : undefined}
                  aria-label={label || t(pageLink(fill.page))}
                  value={fill.text}
                  readOnly={entry.applying}
                  onChange={(event) => assistant.editProposal(entry.id, index, event.target.value)}
                />
                <button
                  type="button"
                  className="icon-btn assistant-remove"
                  aria-label={t(assistantTexts.remove)}
                  data-tooltip={t(assistantTexts.remove)}
                  disabled={entry.applying}
                  onClick={() => assistant.removeProposal(entry.id, index)}
                >
                  <Icon name="close" size={14} />
                </button>
              </>
            ) : (
              <span className="assistant-value" dir="auto" data-tooltip={fill.text}>{fill.text}</span>
            )}
          </li>
        )
      })}
    </ul>
  )
}
