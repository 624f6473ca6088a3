// The document screen: thumbnails, the pages (or the error panel, or a spinner) and the side panels.
import { useDocument } from '../core/documentStore'
import { Icon } from '../core/icons'
import { useText } from '../core/lang'
import { cancelOpening, openFromPicker } from '../core/openFlows'
import { shellSlots } from '../core/shellSlots'
import { shellTexts } from '../core/shellTexts'
import { useView } from '../core/viewStore'
import { PageList } from '../core/pages/PageList'
import type { RenderPageOverlay } from '../core/pages/Page'
import { SidePanel } from '../core/SidePanel'
import { FindBar } from '../core/find/FindBar'
import { renderPlacementLayer } from '../signing/placement/PlacementLayer'
import { SignaturesPanel } from '../signing/SignaturesPanel'
import './DocumentScreen.css'

// One stable function, so that the pages (memoised) are not drawn again on every screen render.
const renderPageLayers: RenderPageOverlay = (pageNumber, scale, size) => (
  <>
    {shellSlots.pageUnderlay?.(pageNumber, scale, size)}
    {renderPlacementLayer(pageNumber, scale, size)}
  </>
)

export function DocumentScreen() {
  const status = useDocument((s) => s.status)
  const sidebar = useView((s) => s.sidebar)
  const signing = useView((s) => s.signing)
  const ai = useView((s) => s.ai)
  const ready = status === 'ready'
  const Panel = shellSlots.signaturesPanel ?? SignaturesPanel
  const AssistantPanel = shellSlots.assistantPanel
  return (
    <div className="doc-screen">
      {ready && sidebar ? <SidePanel /> : null}
      <main className="doc-main">
        {ready ? <PageList renderOverlay={renderPageLayers} /> : status === 'error' ? <ErrorPanel /> : status === 'loading' ? <LoadingPanel /> : <div className="doc-wait"><span className="spinner doc-spinner" /></div>}
        {ready ? <FindBar /> : null}
      </main>
      {ready && signing ? <Panel /> : null}
      {ready && ai && AssistantPanel ? <AssistantPanel /> : null}
    </div>
  )
}

function ErrorPanel() {
  const t = useText()
  const error = useDocument((s) => s.error)
  return (
    <div className="doc-error" role="alert">
      <span className="doc-error-icon"><Icon name="alert" size={28} /></span>
      <p className="doc-error-text">{error ? t(error) : null}</p>
      <button type="button" className="btn btn-primary" onClick={() => void openFromPicker()}>
        <Icon name="open" size={16} />
        {t(shellTexts.openAnother)}
      </button>
    </div>
  )
}

/** A load in progress: the spinner, and Cancel back to where the user was (a long or hostile file). */
function LoadingPanel() {
  const t = useText()
  return (
    <div className="doc-wait" role="status">
      <span className="spinner doc-spinner" />
      <p className="doc-wait-text">{t(shellTexts.opening)}</p>
      <button type="button" className="btn btn-secondary" onClick={cancelOpening}>
        {t(shellTexts.cancelOpening)}
      </button>
    </div>
  )
}
