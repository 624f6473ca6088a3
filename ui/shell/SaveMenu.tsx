// The save and export menu: the PDF copy, then the picture and text exports.
import { useBusy } from '../core/busy'
import { useDocument } from '../core/documentStore'
import { useExportMenuEntries } from './exportMenuItems'
import { Icon } from '../core/icons'
import { PopupMenu, type MenuEntry } from '../core/PopupMenu'
import { hint, shellTexts } from '../core/shellTexts'
import { saveCopy } from '../signing/saveCopy'
import { printDocument, printTexts } from './print/printFlow'

export function SaveMenu() {
  const signed = useDocument((s) => s.stamps.length > 0)
  const busy = useBusy((s) => s.busy !== null)
  const exportEntries = useExportMenuEntries()
  const items: MenuEntry[] = [
    {
      key: 'save-copy',
      label: signed ? shellTexts.signedCopy : shellTexts.copy,
      hint: hint('S'),
      icon: <Icon name="save" size={16} />,
      onChoose: () => void saveCopy(),
    },
    ...exportEntries,
    { kind: 'separator', key: 'print-separator' },
    { key: 'print', label: printTexts.print, hint: hint('P'), onChoose: () => void printDocument() },
  ]
  return (
    <PopupMenu
      label={shellTexts.saveExport}
      trigger={<Icon name="save" />}
      triggerClassName="icon-btn toolbar-menu-trigger"
      items={items}
      disabled={busy}
      minWidth={240}
    />
  )
}
