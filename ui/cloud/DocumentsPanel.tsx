// The cloud panel while signed in with an organisation: search, the organisation's documents, open one.
import { useEffect, useRef, useState } from 'react'
import { useBusy } from '../core/busy'
import { Icon } from '../core/icons'
import { formatRelativeTime, useLang, useText } from '../core/lang'
import { openCloudDocument, requests } from './documentFlows'
import { createDocumentList, type ListState } from './documentList'
import { isSignable, statusGroup, statusLabels, type CloudDocument } from './documents'
import { OrganisationSwitcher, SignOutButton } from './Organisations'
import { useSession } from './sessionStore'
import { documentsTexts } from './texts'

export function DocumentsPanel() {
  const t = useText()
  const tenantId = useSession((s) => s.me?.tenant_id ?? null)
  const [search, setSearch] = useState('')
  const [refreshes, setRefreshes] = useState(0)
  const [state, setState] = useState<ListState>({ records: null, error: null })
  const list = useRef<ReturnType<typeof createDocumentList> | null>(null)

  useEffect(() => {
    const controller = createDocumentList(requests.list, (change) => setState((s) => ({ ...s, ...change })))
    list.current = controller
    return () => controller.stop()
  }, [])

  useEffect(() => {
    list.current?.run(search)
  }, [search, tenantId, refreshes])

  return (
    <section className="home-card cloud-card">
      <header className="cloud-card-header">
        <div className="cloud-card-titles">
          <h2><Icon name="cloud" size={18} />{t(documentsTexts.title)}</h2>
          <OrganisationSwitcher />
        </div>
        <div className="cloud-card-actions">
          <button type="button" className="icon-btn" aria-label={t(documentsTexts.refresh)} data-tooltip={t(documentsTexts.refresh)} onClick={() => setRefreshes((n) => n + 1)}>
            <Icon name="refresh" size={17} />
          </button>
          <SignOutButton />
        </div>
      </header>
      <label className="docs-search">
        <Icon name="search" size={16} />
        <input
          type="search"
          className="input"
          value={search}
          placeholder={t(documentsTexts.search)}
          aria-label={t(documentsTexts.search)}
          dir="auto"
          onChange={(e) => setSearch(e.target.value)}
        />
      </label>
      {state.error ? (
        <p className="signin-error" role="alert">{t(state.error)}</p>
      ) : state.records === null ? (
        <div className="docs-wait" aria-busy="true"><span className="spinner" aria-hidden="true" /></div>
      ) : state.records.length === 0 ? (
        <p className="docs-empty">{t(search !== '' ? documentsTexts.noneFound : documentsTexts.noneYet)}</p>
      ) : (
        <ul className="docs-list" aria-label={t(documentsTexts.title)}>
          {state.records.map((record) => (
            <li key={record.id}><DocumentRow record={record} /></li>
          ))}
        </ul>
      )}
    </section>
  )
}

function DocumentRow({ record }: { record: CloudDocument }) {
  const t = useText()
  const lang = useLang((s) => s.lang)
  const busy = useBusy((s) => s.busy !== null)
  const group = statusGroup(record.status)
  const when = record.updated_at && !Number.isNaN(Date.parse(record.updated_at)) ? formatRelativeTime(record.updated_at, lang) : ''
  return (
    <button type="button" className="docs-row" disabled={busy} onClick={() => void openCloudDocument(record)}>
      <span className="docs-icon" aria-hidden="true">
        <Icon name="file" size={20} />
        {isSignable(record) ? <span className="docs-pdf">PDF</span> : null}
      </span>
      <span className="docs-text">
        <span className="docs-title" dir="auto" data-tooltip={record.title}>{record.title}</span>
        <span className="docs-time">{when}</span>
      </span>
      <span className={'docs-badge docs-badge-' + group}>{t(statusLabels[group])}</span>
    </button>
  )
}
