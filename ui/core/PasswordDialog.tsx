// Asks for the password of a protected file while the document store waits for it.
import { BidiName } from './BidiName'
import { isolateName } from './bidi'
import { useState } from 'react'
import { useDocument } from './documentStore'
import { Icon } from './icons'
import { useText } from './lang'
import { Modal } from './Modal'
import { shellTexts } from './shellTexts'

export function PasswordDialog() {
  const status = useDocument((s) => s.status)
  // Every try passes through `loading`, which unmounts the prompt: each ask starts with an empty field.
  return status === 'password' ? <PasswordPrompt /> : null
}

function PasswordPrompt() {
  const t = useText()
  const name = useDocument((s) => s.file?.name ?? '')
  const wrong = useDocument((s) => s.passwordWrong)
  const [value, setValue] = useState('')
  const close = () => useDocument.getState().close()
  const submit = () => {
    if (value) void useDocument.getState().unlock(value)
  }
  return (
    <Modal
      open
      width={420}
      title={
        <span className="password-title">
          <Icon name="lock" size={18} />
          {t(shellTexts.passwordTitle)}
        </span>
      }
      onClose={close}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={close}>{t(shellTexts.cancel)}</button>
          <button type="button" className="btn btn-primary" disabled={!value} onClick={submit}>{t(shellTexts.open)}</button>
        </>
      }
    >
      <div className="password-body">
        <div className="password-file" data-tooltip={isolateName(name)}>
          <Icon name="file" size={16} />
          <BidiName text={name} />
        </div>
        <div className="field">
          <input
            type="password"
            className="ltr-field"
            dir="ltr"
            aria-label={t(shellTexts.password)}
            aria-invalid={wrong}
            data-autofocus
            autoComplete="off"
            value={value}
            onChange={(e) => setValue(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault()
                submit()
              }
            }}
          />
          {wrong ? <span className="error" role="alert">{t(shellTexts.wrongPassword)}</span> : null}
        </div>
      </div>
    </Modal>
  )
}
