// The application shell: toolbar, home or document screen, dialogs, toasts, and the window-wide behaviour.
import { useEffect, useLayoutEffect } from 'react'
import { ConfirmDialog } from '../core/ConfirmDialog'
import { DocumentScreen } from './DocumentScreen'
import { useBusy } from '../core/busy'
import { useDocumentDirection } from '../core/documentDirection'
import { useDocument } from '../core/documentStore'
import { hostFileDropHandlers, installFileDrop, useDrag } from '../core/fileDrop'
import { HomeScreen } from '../core/HomeScreen'
import { Icon } from '../core/icons'
import { useLang, useText } from '../core/lang'
import { openDropped, openLaunchFiles } from '../core/openFlows'
import { PasswordDialog } from '../core/PasswordDialog'
import { platform } from '../core/platform'
import { displayWindowTitle } from '../core/bidi'
import { shellSlots } from '../core/shellSlots'
import { PRODUCT, shellTexts, windowTitle } from '../core/shellTexts'
import { installShortcuts } from './shortcuts'
import { Toasts } from '../core/Toasts'
import { Toolbar } from './Toolbar'
import { Tooltip } from '../core/tooltip/Tooltip'
import { installTooltips } from '../core/tooltip/tooltips'
import { startUpdates } from '../core/updates/updateStore'
import { installDeselectOnOutsidePress } from '../signing/placement/deselect'
import { installDirectionChord } from '../signing/placement/directionChord'
import './App.css'

export function App() {
  useDocumentDirection()
  const idle = useDocument((s) => s.status === 'idle')
  const fileName = useDocument((s) => s.file?.name ?? null)
  const { homeAside: HomeAside, dialogs: Dialogs } = shellSlots
  const lang = useLang((s) => s.lang)
  const motionStill = useBusy((s) => s.still)

  // Installed before the first paint, so the keys and drops work as soon as the window shows anything.
  useLayoutEffect(() => {
    // For the start-up benchmark: the interface has laid out its first screen.
    performance.mark('interface-shown')
    const stops = [
      startUpdates(),
      platform.onOpenFiles(openLaunchFiles),
      installDirectionChord(),
      installShortcuts(),
      installTooltips(),
      installDeselectOnOutsidePress(),
      installFileDrop((file) => void openDropped(file)),
      platform.onFileDrops?.(hostFileDropHandlers((file) => void openDropped(file))) ?? (() => {}),
    ]
    return () => stops.forEach((stop) => stop())
  }, [])

  useEffect(() => {
    try {
      void Promise.resolve(platform.setTitle(windowTitle(fileName), displayWindowTitle(fileName, PRODUCT, lang))).catch((error) => console.warn('title:', error))
    } catch (error) {
      console.warn('title:', error)
    }
  }, [fileName, lang])

  useEffect(() => {
    document.documentElement.classList.toggle('motion-still', motionStill)
  }, [motionStill])

  return (
    <div className="app">
      <Toolbar />
      {idle ? <HomeScreen aside={HomeAside ? <HomeAside /> : undefined} /> : <DocumentScreen />}
      <DropOverlay />
      <PasswordDialog />
      {Dialogs ? <Dialogs /> : null}
      <ConfirmDialog />
      <Toasts />
      <Tooltip />
    </div>
  )
}

function DropOverlay() {
  const t = useText()
  const dragging = useDrag((s) => s.depth > 0)
  if (!dragging) return null
  return (
    <div className="drop-overlay" aria-hidden="true">
      <div className="drop-card">
        <span className="drop-icon"><Icon name="upload" size={30} /></span>
        {t(shellTexts.dropToOpen)}
      </div>
    </div>
  )
}
