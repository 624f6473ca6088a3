// The toolbar's account button: who is signed in, in which organisation, and signing out.
import { same, useText } from '../core/lang'
import { PopupMenu } from '../core/PopupMenu'
import { platform } from '../core/platform'
import { initials } from './session'
import { useSession } from './sessionStore'
import { cloudTexts } from './texts'

export const DEFAULT_AVATAR_COLOR = '#1f3fd1'

export function AccountMenu() {
  const t = useText()
  const me = useSession((s) => s.me)
  const logout = useSession((s) => s.logout)
  if (!platform.cloud || !me) return null
  const name = typeof me.user?.name === 'string' ? me.user.name : ''
  const email = typeof me.user?.email === 'string' ? me.user.email : ''
  const color = typeof me.user?.avatar_color === 'string' && me.user.avatar_color ? me.user.avatar_color : DEFAULT_AVATAR_COLOR
  const organisation = me.tenants.find((tenant) => tenant.id === me.tenant_id)?.name
  return (
    <PopupMenu
      label={same(name)}
      triggerClassName="account-avatar"
      trigger={<span className="account-initials" style={{ background: color }}>{initials(name)}</span>}
      minWidth={240}
      className="account-menu"
      items={[
        {
          kind: 'section',
          label: (
            <span className="account-who">
              <span className="account-name" dir="auto">{name}</span>
              <span className="account-email" dir="ltr">{email}</span>
              {organisation ? <span className="account-org" dir="auto">{organisation}</span> : null}
            </span>
          ),
        },
        { kind: 'separator' },
        { label: t(cloudTexts.signOutOfNibora), onChoose: () => void logout() },
      ]}
    />
  )
}
