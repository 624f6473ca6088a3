// Choosing the organisation to work in: the list, the chooser card and the switcher.
import { useState } from 'react'
import { useText, type Bilingual } from '../core/lang'
import { cloudErrorText, describeFailure } from './cloudError'
import type { Tenant } from './session'
import { useSession } from './sessionStore'
import { cloudTexts } from './texts'

/** One button per organisation, in the server's order; a failure to switch shows under the list. */
export function OrganisationList() {
  const t = useText()
  const tenants = useSession((s) => s.me?.tenants ?? [])
  const switchTenant = useSession((s) => s.switchTenant)
  const [error, setError] = useState<Bilingual | null>(null)
  const [pending, setPending] = useState<string | null>(null)

  const choose = async (tenant: Tenant) => {
    setError(null)
    setPending(tenant.id)
    try {
      await switchTenant(tenant.id)
    } catch (failure) {
      console.warn('organization:', describeFailure(failure))
      setError(cloudErrorText(failure))
    } finally {
      setPending(null)
    }
  }

  if (tenants.length === 0) return <p className="org-empty">{t(cloudTexts.noOrganisations)}</p>
  return (
    <div className="org-list-wrap">
      <ul className="org-list">
        {tenants.map((tenant) => (
          <li key={tenant.id}>
            <button type="button" className="org-item" disabled={pending !== null} onClick={() => void choose(tenant)}>
              <span className="org-badge" aria-hidden="true">{Array.from(tenant.name)[0] ?? ''}</span>
              <span className="org-name" dir="auto">{tenant.name}</span>
              {pending === tenant.id ? <span className="spinner" aria-hidden="true" /> : null}
            </button>
          </li>
        ))}
      </ul>
      {error ? <p className="signin-error" role="alert">{t(error)}</p> : null}
    </div>
  )
}

/** The cloud panel while signed in without an organisation. */
export function OrganisationChooser() {
  const t = useText()
  return (
    <section className="home-card cloud-card">
      <header className="cloud-card-header">
        <h2>{t(cloudTexts.chooseOrganisation)}</h2>
        <SignOutButton />
      </header>
      <OrganisationList />
    </section>
  )
}

export function SignOutButton() {
  const t = useText()
  const logout = useSession((s) => s.logout)
  const [busy, setBusy] = useState(false)
  return (
    <button
      type="button"
      className="btn btn-ghost btn-sm"
      disabled={busy}
      onClick={() => {
        setBusy(true)
        void logout().finally(() => setBusy(false))
      }}
    >
      {t(cloudTexts.signOut)}
    </button>
  )
}

/** Under the documents panel's title: the organisation's name, or a list to switch with two or more. */
export function OrganisationSwitcher() {
  const t = useText()
  const me = useSession((s) => s.me)
  const switchTenant = useSession((s) => s.switchTenant)
  if (!me) return null
  const current = me.tenants.find((tenant) => tenant.id === me.tenant_id)
  if (me.tenants.length < 2) return <p className="org-current" dir="auto">{current?.name ?? ''}</p>
  return (
    <select
      className="input org-switcher"
      aria-label={t(cloudTexts.organisation)}
      value={me.tenant_id ?? ''}
      onChange={(e) => {
        // A failed switch leaves the list on the organisation that still holds.
        switchTenant(e.target.value).catch((failure) => console.warn('organization:', describeFailure(failure)))
      }}
    >
      {me.tenants.map((tenant) => (
        <option key={tenant.id} value={tenant.id}>{tenant.name}</option>
      ))}
    </select>
  )
}
