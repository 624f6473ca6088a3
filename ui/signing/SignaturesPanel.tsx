// The signing column beside the pages: choose or create what to place, see what was placed, save.
import './SignaturesPanel.css'
import { useEffect, useState, type ReactNode } from 'react'
import { useBusy } from '../core/busy'
import { confirm } from '../core/confirm'
import { useDocument } from '../core/documentStore'
import { Icon } from '../core/icons'
import { same, useLang, useText, type Bilingual } from '../core/lang'
import { saveCopy } from './saveCopy'
import { useView } from '../core/viewStore'
import { kindLabels } from './kindLabels'
import {
  armedFromSaved,
  isArmed,
  isSavedHighlighted,
  placedSummary,
  textBoxItem,
  textBoxLabel,
  tileCaption,
  todayItem,
  todayLabel,
} from './panelRules'
import { PhoneCapture } from './phoneCapture/PhoneCapture'
import { SignatureDialog, type PhoneCaptureView } from './SignatureDialog'
import { useSignatures, type SavedSignature } from './signatureLibrary'
import type { ArmedItem } from './stamp'

export const panelTexts = {
  title: { en: 'Sign the document', he: 'חתימה על המסמך' },
  close: { en: 'Close', he: 'סגירה' },
  choose: {
    en: 'Choose a signature, then click its place on the page. Drag to move, corners to resize.',
    he: 'בחרו חתימה ולחצו על המקום בעמוד. אפשר לגרור ולשנות גודל.',
  },
  mySignatures: { en: 'My signatures (this computer)', he: 'החתימות שלי במחשב' },
  newSignature: { en: 'New signature', he: 'חתימה חדשה' },
  localOnly: {
    en: 'Signatures from this computer go only into a copy saved here.',
    he: 'חתימות מהמחשב נכנסות רק לעותק שנשמר במחשב.',
  },
  more: { en: 'More', he: 'עוד' },
  directionTitle: { en: 'Text direction in a box:', he: 'כיוון הטקסט בתיבה:' },
  directionRight: { en: 'right — right to left', he: 'ימני — מימין לשמאל' },
  directionLeft: { en: 'left — left to right', he: 'שמאלי — משמאל לימין' },
  delete: { en: 'Delete', he: 'מחיקה' },
  deleteQuestion: { en: 'Delete this signature?', he: 'למחוק את החתימה?' },
  clear: { en: 'Clear', he: 'ניקוי' },
  saveSigned: { en: 'Save signed copy', he: 'שמירת עותק חתום' },
  saveSignedSecondary: { en: 'Save a signed copy', he: 'שמירת עותק חתום במחשב' },
  signInCloud: { en: 'Sign in Nibora', he: 'חתימה ב-Nibora' },
  organisationOnly: {
    en: 'Nibora signs with organization signatures only. To use your own, save a copy.',
    he: 'ב-Nibora נחתמות רק חתימות הארגון. כדי לחתום עם חתימות מהמחשב, שמרו עותק.',
  },
} satisfies Record<string, Bilingual>

/** The label is isolated so a name in the other script keeps its quotes in place. */
export function armedPrompt(label: string): Bilingual {
  const name = `\u2068${label}\u2069`
  return {
    en: `Click on the page where "${name}" goes. Esc to cancel.`,
    he: `לחצו על העמוד במקום שבו "${name}" צריך להופיע. Esc לביטול.`,
  }
}

/** What a signable cloud document adds to the panel; absent for local documents. */
export type OrganisationSlot = {
  /** The "Organization signatures" section, shown above the signatures of this computer. */
  section: ReactNode
  /** Runs the cloud signing of the placed organisation signatures. */
  signInCloud: () => void
}

export type SignaturesPanelProps = {
  organisation?: OrganisationSlot
  /** The signed-in user's name, offered as the typed signature. */
  defaultName?: string
  /** The "From phone" tab's view; the capture service's unless given. */
  phoneCapture?: PhoneCaptureView
  /** The save flow; the shell's signed-copy save unless given. */
  onSave?: () => void
}

export function SignaturesPanel({ organisation, defaultName, phoneCapture = PhoneCapture, onSave = () => void saveCopy() }: SignaturesPanelProps) {
  const t = useText()
  const lang = useLang((s) => s.lang)
  const placing = useView((s) => s.placing)
  const arm = useView((s) => s.arm)
  const setSigning = useView((s) => s.setSigning)
  const stamps = useDocument((s) => s.stamps)
  const clearStamps = useDocument((s) => s.clearStamps)
  const busy = useBusy((s) => s.busy !== null)
  const items = useSignatures((s) => s.items)
  const loaded = useSignatures((s) => s.loaded)
  const [dialogOpen, setDialogOpen] = useState(false)

  useEffect(() => {
    if (!useSignatures.getState().loaded) void useSignatures.getState().load()
  }, [])

  const toggle = (item: ArmedItem) => arm(isArmed(placing, item) ? null : item)

  const remove = async (record: SavedSignature) => {
    const yes = await confirm(panelTexts.deleteQuestion, { body: same(record.name), confirm: panelTexts.delete, danger: true })
    // A failure is not shown; it reaches the log as an unhandled rejection.
    if (yes) void useSignatures.getState().remove(record.id)
  }

  const textBox = textBoxItem(lang)
  const today = todayItem(lang)
  const nothingPlaced = stamps.length === 0
  const someLocal = stamps.some((stamp) => stamp.assetId === undefined)

  return (
    <aside className="signatures-panel" aria-label={t(panelTexts.title)}>
      <header className="signatures-panel-header">
        <h2>{t(panelTexts.title)}</h2>
        <button type="button" className="icon-btn" aria-label={t(panelTexts.close)} data-tooltip={t(panelTexts.close)} onClick={() => setSigning(false)}>
          <Icon name="close" />
        </button>
      </header>

      <div className="signatures-panel-body">
        <p className={'signatures-prompt' + (placing ? ' armed' : '')} role="status">
          {placing ? t(armedPrompt(placing.label)) : t(panelTexts.choose)}
        </p>

        {organisation ? organisation.section : null}

        <section className="signatures-section">
          <h3>{t(panelTexts.mySignatures)}</h3>
          <div className="signature-tiles">
            <button type="button" className="signature-tile signature-tile-new" onClick={() => setDialogOpen(true)}>
              <Icon name="plus" size={22} />
              <span className="signature-tile-caption">{t(panelTexts.newSignature)}</span>
            </button>
            {!loaded ? <div className="signature-tiles-loading"><span className="spinner" aria-hidden="true" /></div> : null}
            {items.map((record) => {
              const kindLabel = t(kindLabels[record.kind])
              const caption = tileCaption(record.name, kindLabel)
              const highlighted = isSavedHighlighted(placing, record)
              return (
                <div key={record.id} className={'signature-tile-wrap' + (highlighted ? ' active' : '')}>
                  <button
                    type="button"
                    className="signature-tile"
                    aria-pressed={highlighted}
                    data-tooltip={caption}
                    onClick={() => toggle(armedFromSaved(record))}
                  >
                    <span className="signature-tile-picture"><img src={record.image} alt="" /></span>
                    <span className="signature-tile-caption">
                      {/* The name is isolated so a name in the other script doesn't swap places with the kind. */}
                      <bdi>{record.name}</bdi>
                      {caption.slice(record.name.length)}
                    </span>
                  </button>
                  <button
                    type="button"
                    className="icon-btn signature-tile-delete"
                    aria-label={t(panelTexts.delete)}
                    data-tooltip={t(panelTexts.delete)}
                    onClick={() => void remove(record)}
                  >
                    <Icon name="trash" size={15} />
                  </button>
                </div>
              )
            })}
          </div>
          {organisation && items.length > 0 ? <p className="signatures-note">{t(panelTexts.localOnly)}</p> : null}
        </section>

        <section className="signatures-section">
          <h3>{t(panelTexts.more)}</h3>
          <div className="signature-actions">
            <button type="button" className="signature-action" aria-pressed={isArmed(placing, textBox)} onClick={() => toggle(textBox)}>
              <Icon name="text" />
              {t(textBoxLabel)}
            </button>
            <button type="button" className="signature-action" aria-pressed={isArmed(placing, today)} onClick={() => toggle(today)}>
              <Icon name="calendar" />
              {t(todayLabel)}
            </button>
          </div>
          <div className="direction-hint">
            <div>{t(panelTexts.directionTitle)}</div>
            <div><KeyChord /> {t(panelTexts.directionRight)}</div>
            <div><KeyChord /> {t(panelTexts.directionLeft)}</div>
          </div>
        </section>
      </div>

      <footer className="signatures-panel-footer">
        <div className="signatures-count">
          <span>{t(placedSummary(stamps))}</span>
          {!nothingPlaced ? (
            <button type="button" className="btn btn-ghost btn-sm" onClick={clearStamps}>
              {t(panelTexts.clear)}
            </button>
          ) : null}
        </div>
        {organisation ? (
          <>
            <button
              type="button"
              className={'btn btn-primary' + (busy ? ' loading' : '')}
              disabled={nothingPlaced || someLocal || busy}
              onClick={organisation.signInCloud}
            >
              {busy ? <span className="spinner" aria-hidden="true" /> : null}
              {t(panelTexts.signInCloud)}
            </button>
            {someLocal ? <p className="signatures-note">{t(panelTexts.organisationOnly)}</p> : null}
            <button type="button" className="btn btn-secondary" disabled={nothingPlaced || busy} onClick={onSave}>
              {t(panelTexts.saveSignedSecondary)}
            </button>
          </>
        ) : (
          <button type="button" className={'btn btn-primary' + (busy ? ' loading' : '')} disabled={nothingPlaced || busy} onClick={onSave}>
            {busy ? <span className="spinner" aria-hidden="true" /> : null}
            {t(panelTexts.saveSigned)}
          </button>
        )}
      </footer>

      <SignatureDialog
        open={dialogOpen}
        onClose={() => setDialogOpen(false)}
        onCreated={(record) => arm(armedFromSaved(record))}
        defaultName={defaultName}
        phoneCapture={phoneCapture}
      />
    </aside>
  )
}

function KeyChord() {
  return (
    <span className="key-chord" dir="ltr">
      <kbd>Ctrl</kbd>+<kbd>Shift</kbd>
    </span>
  )
}
