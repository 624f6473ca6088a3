// The sign-in dialog: opened by a flow that needs an organisation; closes by itself once there is one.
import { useEffect } from 'react'
import { useText } from '../core/lang'
import { Modal } from '../core/Modal'
import { runAfterSignIn, useSignInDialog } from './dialogs'
import { OrganisationList } from './Organisations'
import { hasOrganisation } from './session'
import { useSession } from './sessionStore'
import { SignInForm } from './SignInForm'
import { cloudTexts } from './texts'

export function SignInDialog() {
  const t = useText()
  const { open, then, close } = useSignInDialog()
  const phase = useSession((s) => s.phase)
  const ready = useSession(hasOrganisation)

  useEffect(() => {
    if (!open || !ready) return
    close()
    if (then) runAfterSignIn(then)
  }, [open, ready, then, close])

  const signedIn = phase === 'signed-in'
  return (
    <Modal open={open && !ready} title={signedIn ? cloudTexts.chooseOrganisation : cloudTexts.signInTitle} onClose={close} width={420}>
      {then === 'send' && !signedIn ? <p className="cloud-text">{t(cloudTexts.sendIntro)}</p> : null}
      {signedIn ? <OrganisationList /> : <SignInForm />}
    </Modal>
  )
}
