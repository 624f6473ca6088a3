// The server dialog: which Nibora server to sign in to.
import { useId, useState, type FormEvent } from 'react'
import { useText } from '../core/lang'
import { Modal } from '../core/Modal'
import { useServerDialog } from './dialogs'
import { DEFAULT_SERVER, hostOf, normalizeServer, useServer } from './serverSetting'
import { cloudTexts, serverHint } from './texts'

export function ServerDialog() {
  const open = useServerDialog((s) => s.open)
  // Mounted afresh at every opening, so the field always starts from the current address.
  return open ? <ServerDialogPanel /> : null
}

function ServerDialogPanel() {
  const t = useText()
  const close = useServerDialog((s) => s.close)
  const server = useServer((s) => s.server)
  const setServer = useServer((s) => s.setServer)
  const [text, setText] = useState(server)
  const formId = useId()
  const fieldId = useId()
  const normalized = normalizeServer(text)
  const invalid = text.trim() !== '' && normalized === null

  const save = (event: FormEvent) => {
    event.preventDefault()
    if (!normalized) return
    setServer(normalized)
    close()
  }

  return (
    <Modal
      open
      title={cloudTexts.serverTitle}
      onClose={close}
      width={420}
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => setText(DEFAULT_SERVER)}>{t(cloudTexts.useDefault)}</button>
          <button type="submit" form={formId} className="btn btn-primary" disabled={!normalized}>{t(cloudTexts.save)}</button>
        </>
      }
    >
      <form id={formId} onSubmit={save} noValidate>
        <div className="field">
          <label htmlFor={fieldId}>{t(cloudTexts.address)}</label>
          <input
            id={fieldId}
            type="url"
            dir="ltr"
            spellCheck={false}
            autoComplete="off"
            data-autofocus
            aria-invalid={invalid}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {invalid ? (
            <span className="error" role="alert">{t(cloudTexts.notAnAddress)}</span>
          ) : (
            <span className="hint">{t(serverHint(hostOf(DEFAULT_SERVER)))}</span>
          )}
        </div>
      </form>
    </Modal>
  )
}
