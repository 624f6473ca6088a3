// The toolbar's "Sign" button: a menu to sign here or send for others, or, in signing mode, the way out.
import { useBusy } from '../core/busy'
import { Icon } from '../core/icons'
import { useText, type Bilingual } from '../core/lang'
import { platform } from '../core/platform'
import { PopupMenu } from '../core/PopupMenu'
import { useView } from '../core/viewStore'

export const signMenuTexts = {
  sign: { en: 'Sign', he: 'חתימה' },
  myself: { en: 'Sign it myself', he: 'לחתום בעצמי' },
  myselfDetail: { en: 'Signature, text and date — right here on the document', he: 'חתימה, טקסט ותאריך — כאן, על המסמך' },
  others: { en: 'Send for others to sign', he: 'שליחה לחתימה של אחרים' },
} satisfies Record<string, Bilingual>

export type SendCase = 'organisation' | 'signed-out' | 'no-cloud'

const sendDetails: Record<SendCase, Bilingual> = {
  organisation: { en: 'It goes up to Nibora, where you choose the signers', he: 'המסמך עולה ל-Nibora, ושם בוחרים את החותמים' },
  'signed-out': { en: 'Sign in to Nibora; it goes up and you choose the signers there', he: 'מתחברים ל-Nibora, המסמך עולה ושם בוחרים את החותמים' },
  'no-cloud': { en: 'Continue on the Nibora site', he: 'ממשיכים באתר של Nibora' },
}

export function sendCase(cloud: boolean, signedInWithOrganisation: boolean): SendCase {
  if (!cloud) return 'no-cloud'
  return signedInWithOrganisation ? 'organisation' : 'signed-out'
}

export type SignMenuProps = {
  /** Whether the session is signed in with an organisation. */
  signedInWithOrganisation?: boolean
  /** The send-for-signature flow; until the cloud client provides it the entry does nothing. */
  onSendForOthers?: () => void
}

export function SignMenu({ signedInWithOrganisation = false, onSendForOthers }: SignMenuProps) {
  const t = useText()
  const signing = useView((s) => s.signing)
  const setSigning = useView((s) => s.setSigning)
  const busy = useBusy((s) => s.busy !== null)
  const content = (
    <>
      <Icon name="sign" />
      <span>{t(signMenuTexts.sign)}</span>
    </>
  )

  if (signing) {
    return (
      <button type="button" className="btn btn-primary" aria-pressed="true" onClick={() => setSigning(false)}>
        {content}
      </button>
    )
  }
  return (
    <PopupMenu
      label={signMenuTexts.sign}
      trigger={content}
      triggerClassName="btn btn-secondary"
      minWidth={300}
      items={[
        { key: 'myself', icon: <Icon name="pen" size={16} />, label: signMenuTexts.myself, detail: signMenuTexts.myselfDetail, onChoose: () => setSigning(true) },
        {
          key: 'others',
          icon: <Icon name="send" size={16} />,
          label: signMenuTexts.others,
          detail: sendDetails[sendCase(platform.cloud, signedInWithOrganisation)],
          disabled: busy,
          onChoose: () => onSendForOthers?.(),
        },
      ]}
    />
  )
}
