// The home screen's cloud column: what it shows follows the session.
import { Icon } from '../core/icons'
import { useText } from '../core/lang'
import { platform } from '../core/platform'
import { DocumentsPanel } from './DocumentsPanel'
import { OrganisationChooser } from './Organisations'
import { DEFAULT_SERVER } from './serverSetting'
import { SignInForm } from './SignInForm'
import { useSession } from './sessionStore'
import { cloudTexts } from './texts'
import './cloud.css'

export function CloudPanel() {
  const phase = useSession((s) => s.phase)
  const hasOrganisation = useSession((s) => !!s.me?.tenant_id)
  if (!platform.cloud) return <LocalOnlyCard />
  if (phase === 'restoring') return <RestoringCard />
  if (phase === 'signed-out') return <SignInCard />
  return hasOrganisation ? <DocumentsPanel /> : <OrganisationChooser />
}

function LocalOnlyCard() {
  const t = useText()
  return (
    <section className="home-card cloud-card">
      <header className="cloud-card-header">
        <h2><Icon name="cloud" size={18} />{t(cloudTexts.cloudTitle)}</h2>
      </header>
      <p className="cloud-text">{t(cloudTexts.cloudLocalOnly)}</p>
      <a className="btn btn-secondary cloud-site" href={DEFAULT_SERVER} target="_blank" rel="noopener noreferrer">
        {t(cloudTexts.openSite)}
        <Icon name="external" size={15} className="mirror-rtl" />
      </a>
    </section>
  )
}

function RestoringCard() {
  const t = useText()
  return (
    <section className="home-card cloud-card cloud-restoring" aria-busy="true">
      <span className="spinner" aria-hidden="true" />
      <span className="sr-only">{t(cloudTexts.checking)}</span>
    </section>
  )
}

export function SignInCard() {
  const t = useText()
  const offline = useSession((s) => s.offline)
  const restore = useSession((s) => s.restore)
  return (
    <section className="home-card cloud-card">
      <header className="cloud-card-header">
        <h2><Icon name="cloud" size={18} />{t(cloudTexts.signInTitle)}</h2>
      </header>
      {offline ? (
        <div className="cloud-offline" role="status">
          <Icon name="alert" size={17} />
          <span>{t(cloudTexts.offline)}</span>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => void restore()}>
            <Icon name="refresh" size={14} />
            {t(cloudTexts.retry)}
          </button>
        </div>
      ) : null}
      <p className="cloud-text">{t(cloudTexts.signInIntro)}</p>
      <SignInForm />
    </section>
  )
}
