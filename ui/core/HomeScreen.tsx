// The home screen: open a file, try the sample, the recent files (desktop) and the version line.
import { BidiName } from './BidiName'
import type { ReactNode } from 'react'
import { Icon } from './icons'
import { formatRelativeTime, useLang, useText } from './lang'
import { openByPath, openFromPicker, openSample } from './openFlows'
import { platform } from './platform'
import { useRecent, type RecentFile } from './recentFiles'
import { shellTexts } from './shellTexts'
import { VersionLine } from './updates/UpdateViews'
import { isMac } from './utils'
import './HomeScreen.css'

/** `aside`: the right column (the cloud panel where the platform has one). */
export function HomeScreen({ aside }: { aside?: ReactNode }) {
  return (
    <div className="home">
      <div className={'home-grid' + (aside ? ' home-grid-two' : '')}>
        <div className="home-main">
          <OpenCard />
          {platform.kind === 'desktop' ? <RecentCard /> : null}
          {platform.kind === 'desktop' ? <VersionLine /> : <WebHint />}
        </div>
        {aside ? <div className="home-aside">{aside}</div> : null}
      </div>
    </div>
  )
}

function OpenCard() {
  const t = useText()
  return (
    <section className="home-card home-open">
      <h1 className="home-heading">{t(shellTexts.heading)}</h1>
      <p className="home-tagline">{t(shellTexts.tagline)}</p>
      <button type="button" className="home-dropzone" onClick={() => void openFromPicker()}>
        <span className="home-dropzone-icon"><Icon name="file" size={30} strokeWidth={1.6} /></span>
        <span className="home-dropzone-title">{t(shellTexts.openPdf)}</span>
        <span className="home-dropzone-sub">{t(shellTexts.orDrag)}</span>
      </button>
      <div className="home-open-foot">
        <button type="button" className="btn btn-ghost btn-sm home-sample" onClick={() => void openSample()}>
          <Icon name="sparkle" size={16} />
          {t(shellTexts.trySample)}
        </button>
        <span className="home-keys">
          <span className="home-keycaps" dir="ltr">
            <kbd>{isMac ? '⌘' : 'Ctrl'}</kbd>
            <kbd>O</kbd>
          </span>
          {t(shellTexts.toOpen)}
        </span>
      </div>
    </section>
  )
}

const folderOf = (path: string) => {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return cut <= 0 ? path.slice(0, cut + 1) : path.slice(0, cut)
}

function RecentCard() {
  const t = useText()
  const files = useRecent((s) => s.files)
  const clear = useRecent((s) => s.clear)
  if (files.length === 0) return null
  return (
    <section className="home-card home-recent">
      <header className="home-card-header">
        <h2>{t(shellTexts.recent)}</h2>
        <button type="button" className="btn btn-ghost btn-sm" onClick={clear}>{t(shellTexts.clear)}</button>
      </header>
      <ul className="recent-list">
        {files.map((file) => <RecentRow key={file.path} file={file} />)}
      </ul>
    </section>
  )
}

function RecentRow({ file }: { file: RecentFile }) {
  const t = useText()
  const lang = useLang((s) => s.lang)
  const remove = useRecent((s) => s.remove)
  return (
    <li className="recent-row">
      <button type="button" className="recent-open" data-tooltip={file.path} onClick={() => void openByPath(file.path)}>
        <span className="recent-icon"><Icon name="file" size={18} /></span>
        <span className="recent-text">
          <span className="recent-name"><BidiName text={file.name} /></span>
          <span className="recent-folder" dir="ltr">{folderOf(file.path)}</span>
        </span>
        <span className="recent-time">{formatRelativeTime(new Date(file.openedAt).toISOString(), lang)}</span>
      </button>
      <button
        type="button"
        className="icon-btn recent-remove"
        aria-label={t(shellTexts.removeRecent)}
        data-tooltip={t(shellTexts.removeRecent)}
        onClick={() => remove(file.path)}
      >
        <Icon name="close" size={15} />
      </button>
    </li>
  )
}

function WebHint() {
  const t = useText()
  return (
    <p className="home-web-hint">
      <Icon name="info" size={16} />
      <span>{t(shellTexts.webHint)}</span>
    </p>
  )
}
