// What the cloud adds to signing: the organisation section of the signatures panel with "Sign in Nibora",
// the toolbar's upload button and the Sign menu's send entry.
import { useEffect, useState } from 'react'
import { useBusy } from '../core/busy'
import { useDocument } from '../core/documentStore'
import { Icon } from '../core/icons'
import { useText, type Bilingual } from '../core/lang'
import { platform } from '../core/platform'
import { useView } from '../core/viewStore'
import { isArmed, tileCaption } from '../signing/panelRules'
import { SignaturesPanel } from '../signing/SignaturesPanel'
import { SignMenu } from '../signing/SignMenu'
import { cloudErrorText, describeFailure } from './cloudError'
import { nameAssetsWith, requests, sendForOthers, signInCloud, uploadToCloud } from './documentFlows'
import { armedFromAsset, assetTypeLabel, withRatios, type OrganisationSignature } from './organisationSignatures'
import { hasOrganisation } from './session'
import { useSession } from './sessionStore'
import { documentsTexts } from './texts'

const sectionTexts = {
  title: { en: 'Organization signatures', he: 'חתימות הארגון ב-Nibora' },
  none: {
    en: 'No saved signatures in the organization yet — add them on the Nibora website.',
    he: 'אין עדיין חתימות שמורות בארגון. אפשר להוסיף אותן באתר של Nibora.',
  },
} satisfies Record<string, Bilingual>

type SectionState = { assets: OrganisationSignature[] | null; error: Bilingual | null }

/** The open document came from the cloud, can be signed there, and the user is signed in. */
function useOrganisationShown(): boolean {
  const signable = useDocument((s) => s.file?.origin.kind === 'cloud' && s.file.origin.signable)
  const signedIn = useSession((s) => s.phase === 'signed-in')
  return platform.cloud && signable && signedIn
}

function OrganisationSection({ state }: { state: SectionState }) {
  const t = useText()
  const placing = useView((s) => s.placing)
  const arm = useView((s) => s.arm)
  return (
    <section className="signatures-section" aria-label={t(sectionTexts.title)}>
      <h3>{t(sectionTexts.title)}</h3>
      {state.error ? (
        <p className="signin-error" role="alert">{t(state.error)}</p>
      ) : state.assets === null ? (
        <div className="signature-tiles-loading"><span className="spinner" aria-hidden="true" /></div>
      ) : state.assets.length === 0 ? (
        <p className="signatures-note">{t(sectionTexts.none)}</p>
      ) : (
        <div className="signature-tiles">
          {state.assets.map((asset) => {
            const item = armedFromAsset(asset)
            const caption = tileCaption(asset.name, t(assetTypeLabel(asset.type)))
            const highlighted = placing?.assetId === asset.id
            return (
              <div key={asset.id} className={'signature-tile-wrap' + (highlighted ? ' active' : '')}>
                <button type="button" className="signature-tile" aria-pressed={highlighted} data-tooltip={caption} onClick={() => arm(isArmed(placing, item) ? null : item)}>
                  <span className="signature-tile-picture"><img src={asset.image} alt="" /></span>
                  <span className="signature-tile-caption">
                    <bdi>{asset.name}</bdi>
                    {caption.slice(asset.name.length)}
                  </span>
                </button>
              </div>
            )
          })}
        </div>
      )}
    </section>
  )
}

/** The signatures panel with the organisation's signatures when the open document is signable in the cloud. */
export function CloudSignaturesPanel() {
  const shown = useOrganisationShown()
  const tenantId = useSession((s) => s.me?.tenant_id ?? null)
  const defaultName = useSession((s) => s.me?.user.name)
  const [state, setState] = useState<SectionState>({ assets: null, error: null })

  useEffect(() => {
    if (!shown) return
    let current = true
    setState({ assets: null, error: null })
    requests
      .organisationSignatures()
      .then(withRatios)
      .then((assets) => {
        if (!current) return
        const names = new Map(assets.map((asset) => [asset.id, asset.name]))
        nameAssetsWith((id) => names.get(id) ?? id)
        setState({ assets, error: null })
      })
      .catch((error) => {
        if (!current) return
        console.warn('organization signatures:', describeFailure(error))
        setState({ assets: null, error: cloudErrorText(error) })
      })
    // A late answer after the panel went or the condition changed is dropped.
    return () => {
      current = false
    }
  }, [shown, tenantId])

  return (
    <SignaturesPanel
      defaultName={defaultName || undefined}
      organisation={shown ? { section: <OrganisationSection state={state} />, signInCloud: () => void signInCloud() } : undefined}
    />
  )
}

/** The toolbar's "Upload to Nibora": a local document, signed in with an organisation. */
export function UploadButton() {
  const t = useText()
  const local = useDocument((s) => s.file?.origin.kind === 'local')
  const organisation = useSession(hasOrganisation)
  const busy = useBusy((s) => s.busy !== null)
  if (!platform.cloud || !local || !organisation) return null
  return (
    <button type="button" className="icon-btn" aria-label={t(documentsTexts.upload)} data-tooltip={t(documentsTexts.upload)} disabled={busy} onClick={() => void uploadToCloud()}>
      <Icon name="upload" />
    </button>
  )
}

export function CloudSignMenu() {
  const organisation = useSession(hasOrganisation)
  return <SignMenu signedInWithOrganisation={organisation} onSendForOthers={() => void sendForOthers()} />
}
