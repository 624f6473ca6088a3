// The two views of self-update: the toolbar's update button and the home screen's version line.
import { useText } from '../lang'
import { platform } from '../platform'
import { PRODUCT } from '../shellTexts'
import { checkForUpdates, installUpdate, useUpdates } from './updateStore'
import { updateTexts } from './updateTexts'
import './updates.css'

export function UpdateButton() {
  const t = useText()
  const update = useUpdates((s) => s.update)
  const phase = useUpdates((s) => s.phase)
  const progress = useUpdates((s) => s.progress)
  if (!update || phase === 'idle') return null
  if (phase === 'downloading' || phase === 'installing') {
    const label =
      phase === 'installing'
        ? updateTexts.installing
        : progress === null
          ? updateTexts.downloading
          : updateTexts.downloadingPercent(Math.round(progress * 100))
    return (
      <div className="update-pill" role="status">
        <span className="spinner" />
        {t(label)}
      </div>
    )
  }
  const failed = phase === 'failed'
  return (
    <button
      type="button"
      className={'btn btn-sm update-button' + (failed ? ' update-button-failed' : '')}
      data-tooltip={update.body ?? undefined}
      onClick={() => void installUpdate()}
    >
      {t(failed ? updateTexts.retry : updateTexts.updateTo(update.version))}
    </button>
  )
}

export function VersionLine() {
  const t = useText()
  const current = useUpdates((s) => s.current)
  const checking = useUpdates((s) => s.checking)
  if (!current) return null
  return (
    <p className="home-version">
      <span dir="ltr">{PRODUCT} {current}</span>
      {platform.selfUpdates ? (
        <>
          <span aria-hidden="true"> · </span>
          {checking ? (
            <span className="home-version-checking" role="status">
              <span className="spinner" />
              {t(updateTexts.checking)}
            </span>
          ) : (
            <button type="button" className="link-button home-version-check" onClick={() => void checkForUpdates(true)}>
              {t(updateTexts.checkForUpdates)}
            </button>
          )}
        </>
      ) : null}
    </p>
  )
}
