// The toolbar across the top of the window.
import { BidiName } from '../core/BidiName'
import { isolateName, withHint } from '../core/bidi'
import { useBusy } from '../core/busy'
import { useDocument } from '../core/documentStore'
import { Icon } from '../core/icons'
import { useText } from '../core/lang'
import { LanguageSwitch } from '../core/LanguageSwitch'
import { closeDocument, openFromPicker } from '../core/openFlows'
import { ProductMark } from '../core/ProductMark'
import { SaveMenu } from './SaveMenu'
import { shellSlots } from '../core/shellSlots'
import { hint, PRODUCT, shellTexts } from '../core/shellTexts'
import { useView } from '../core/viewStore'
import { PageNumberBox } from '../core/pages/PageNumberBox'
import { ZoomControl } from '../core/pages/ZoomControl'
import { SignMenu } from '../signing/SignMenu'
import { openFind } from '../core/find/FindBar'
import { findTexts } from '../core/find/texts'
import { UpdateButton } from '../core/updates/UpdateViews'
import './Toolbar.css'

export function Toolbar() {
  const t = useText()
  const file = useDocument((s) => s.file)
  const status = useDocument((s) => s.status)
  const unsaved = useDocument((s) => s.stamps.length > 0)
  const sidebar = useView((s) => s.sidebar)
  const toggleSidebar = useView((s) => s.toggleSidebar)
  const busy = useBusy((s) => s.busy)
  const ready = status === 'ready'
  const { toolbarEnd: ToolbarEnd, toolbarDocument: ToolbarDocument, signMenu: SignMenuSlot } = shellSlots

  return (
    <header className="toolbar">
      {file ? (
        <button
          type="button"
          className="icon-btn"
          aria-label={t(shellTexts.pages)}
          data-tooltip={t(shellTexts.pages)}
          aria-pressed={ready && sidebar}
          disabled={!ready}
          onClick={toggleSidebar}
        >
          <Icon name="panel" className="mirror-rtl" />
        </button>
      ) : null}
      <button type="button" className="toolbar-home" data-tooltip={t(shellTexts.home)} aria-label={t(shellTexts.home)} onClick={() => void closeDocument()}>
        <ProductMark />
        {file ? null : <span className="toolbar-product" dir="ltr">{PRODUCT}</span>}
      </button>
      {file ? (
        <div className="toolbar-file">
          <span className="toolbar-file-name" data-tooltip={isolateName(file.name)}><BidiName text={file.name} /></span>
          {file.origin.kind === 'cloud' ? (
            <span className="toolbar-cloud-badge" dir="ltr"><Icon name="cloud" size={13} />{PRODUCT}</span>
          ) : null}
          {unsaved ? <span className="toolbar-unsaved" data-tooltip={t(shellTexts.unsaved)} aria-label={t(shellTexts.unsaved)} role="img" /> : null}
        </div>
      ) : null}
      <div className="toolbar-space" />
      <UpdateButton />
      {busy ? (
        <div className="toolbar-busy" role="status">
          <span className="spinner" />
          {t(busy)}
        </div>
      ) : null}
      {file && ready ? (
        <>
          <div className="toolbar-view" dir="ltr">
            <ZoomControl />
            <PageNumberBox />
          </div>
          <div className="toolbar-divider" />
        </>
      ) : null}
      {ready ? (
        <>
          <button type="button" className="icon-btn" aria-label={withHint(t(findTexts.find), hint('F'))} data-tooltip={withHint(t(findTexts.find), hint('F'))} onClick={openFind}>
            <Icon name="search" />
          </button>
          <button type="button" className="icon-btn" aria-label={withHint(t(shellTexts.openFile), hint('O'))} data-tooltip={withHint(t(shellTexts.openFile), hint('O'))} onClick={() => void openFromPicker()}>
            <Icon name="open" />
          </button>
          <SaveMenu />
          {ToolbarDocument ? <ToolbarDocument /> : null}
          {SignMenuSlot ? <SignMenuSlot /> : <SignMenu />}
          <button type="button" className="icon-btn" aria-label={t(shellTexts.closeDocument)} data-tooltip={t(shellTexts.closeDocument)} onClick={() => void closeDocument()}>
            <Icon name="close" />
          </button>
        </>
      ) : null}
      <div className="toolbar-divider" />
      <LanguageSwitch />
      {ToolbarEnd ? <ToolbarEnd /> : null}
    </header>
  )
}
