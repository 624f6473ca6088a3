// The window-wide key handler: applies the key table to the stores and flows.
import { decideKey, type KeyContext, type Shortcut } from '../core/keyTable'
import { closeDocument, openFromPicker } from '../core/openFlows'
import { saveCopy } from '../signing/saveCopy'
import { useDocument } from '../core/documentStore'
import { useView } from '../core/viewStore'
import { isTextField } from '../core/textFields'
import { nudge } from '../signing/placement/geometry'
import { findAgain, openFind } from '../core/find/FindBar'
import { printDocument } from './print/printFlow'

function currentContext(): KeyContext {
  const doc = useDocument.getState()
  return {
    status: doc.status,
    hasFile: !!doc.file,
    typing: isTextField(document.activeElement),
    dialogOpen: !!document.querySelector('[role="dialog"][aria-modal="true"]'),
    armed: !!useView.getState().placing,
    selected: !!doc.selectedId && doc.stamps.some((stamp) => stamp.id === doc.selectedId),
  }
}

function perform(run: Shortcut, event: KeyboardEvent): void {
  const doc = useDocument.getState()
  const view = useView.getState()
  switch (run) {
    case 'open': void openFromPicker(); break
    case 'save': void saveCopy(); break
    case 'close': void closeDocument(); break
    case 'zoomIn': view.zoomIn(); break
    case 'zoomOut': view.zoomOut(); break
    case 'zoomReset': view.setZoom(1); break
    case 'disarm': view.arm(null); break
    case 'deselect': doc.select(null); break
    case 'remove': if (doc.selectedId) doc.removeStamp(doc.selectedId); break
    case 'find': openFind(); break
    case 'findNext': findAgain(1); break
    case 'findPrevious': findAgain(-1); break
    case 'print': void printDocument(); break
    case 'first': view.go(1); break
    case 'last': view.go(doc.sizes.length); break
    case 'nudge': {
      const stamp = doc.stamps.find((s) => s.id === doc.selectedId)
      const size = stamp && doc.sizes[stamp.page - 1]
      const moved = stamp && size ? nudge(stamp, event.key, event.shiftKey, size) : null
      if (stamp && moved) doc.updateStamp(stamp.id, moved)
      break
    }
  }
}

/** Installs the one key handler of the window; returns its removal. */
export function installShortcuts(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing || event.defaultPrevented) return
    const decision = decideKey(event, currentContext())
    if (decision.suppress) event.preventDefault()
    if (decision.run) perform(decision.run, event)
  }
  target.addEventListener('keydown', onKeyDown)
  return () => target.removeEventListener('keydown', onKeyDown)
}
