// Email and password, then the second factor when the account asks for one.
import { useId, useState, type FormEvent, type InputHTMLAttributes } from 'react'
import { useText, type Bilingual } from '../core/lang'
import { cloudErrorText, describeFailure } from './cloudError'
import { useServerDialog } from './dialogs'
import { withoutScheme, useServer } from './serverSetting'
import { useSession } from './sessionStore'
import { cloudTexts } from './texts'

export function SignInForm() {
  const t = useText()
  const server = useServer((s) => s.server)
  const showServerDialog = useServerDialog((s) => s.show)
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [code, setCode] = useState('')
  const [challenge, setChallenge] = useState<string | null>(null)
  const [error, setError] = useState<Bilingual | null>(null)
  const [busy, setBusy] = useState(false)

  const canSubmit = !busy && (challenge !== null ? code.trim() !== '' : email.trim() !== '' && password !== '')

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    if (!canSubmit) return
    setError(null)
    setBusy(true)
    try {
      const session = useSession.getState()
      if (challenge !== null) {
        await session.verifyMfa(challenge, code)
      } else {
        const asked = await session.login(email.trim(), password)
        if (asked) {
          setChallenge(asked.mfa_token)
          setCode('')
        }
      }
    } catch (failure) {
      console.warn('sign in:', describeFailure(failure))
      setError(cloudErrorText(failure))
    } finally {
      setBusy(false)
    }
  }

  const back = () => {
    setChallenge(null)
    setError(null)
  }

  return (
    <form className="signin-form" onSubmit={(e) => void submit(e)} noValidate>
      {challenge === null ? (
        <>
          <TextField label={t(cloudTexts.email)} value={email} onChange={setEmail} type="email" name="username" autoComplete="username" />
          <TextField
            label={t(cloudTexts.password)}
            value={password}
            onChange={setPassword}
            type="password"
            name="password"
            autoComplete="current-password"
          />
        </>
      ) : (
        <TextField
          label={t(cloudTexts.code)}
          hint={t(cloudTexts.codeHint)}
          value={code}
          onChange={setCode}
          name="one-time-code"
          inputMode="numeric"
          autoComplete="one-time-code"
          autoFocus
        />
      )}
      {error ? <p className="signin-error" role="alert">{t(error)}</p> : null}
      <div className="signin-actions">
        <button type="submit" className={'btn btn-primary' + (busy ? ' loading' : '')} disabled={!canSubmit} aria-busy={busy}>
          {busy ? <span className="spinner" aria-hidden="true" /> : null}
          {t(challenge !== null ? cloudTexts.verify : cloudTexts.signIn)}
        </button>
        {challenge !== null ? (
          <button type="button" className="btn btn-ghost btn-sm signin-back" onClick={back} disabled={busy}>
            {t(cloudTexts.back)}
          </button>
        ) : null}
      </div>
      <footer className="signin-footer">
        <span className="signin-server" dir="ltr" data-tooltip={server}>{withoutScheme(server)}</span>
        <button type="button" className="btn btn-ghost btn-sm" onClick={showServerDialog}>{t(cloudTexts.changeServer)}</button>
      </footer>
    </form>
  )
}

type TextFieldProps = { label: string; hint?: string; value: string; onChange: (value: string) => void } & Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'value' | 'onChange' | 'dir'
>

/** A labelled field of the form; addresses, passwords and codes read left to right in both languages. */
function TextField({ label, hint, value, onChange, ...input }: TextFieldProps) {
  const id = useId()
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input id={id} dir="ltr" value={value} onChange={(e) => onChange(e.target.value)} aria-describedby={hint ? id + '-hint' : undefined} {...input} />
      {hint ? <span className="hint" id={id + '-hint'}>{hint}</span> : null}
    </div>
  )
}
