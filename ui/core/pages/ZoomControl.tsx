// The zoom control: zoom out, the scale with its menu, zoom in; left to right in both languages.
import { Icon } from '../icons'
import { useText, type Bilingual } from '../lang'
import { PopupMenu, type MenuEntry } from '../PopupMenu'
import { withHint } from '../bidi'
import { modPrefix } from '../shellTexts'
import { useView } from '../viewStore'
import { percentOf } from './layout'
import './viewControls.css'

const texts = {
  zoomOut: { en: 'Zoom out', he: 'הקטנה' },
  zoomIn: { en: 'Zoom in', he: 'הגדלה' },
  zoom: { en: 'Zoom', he: 'זום' },
  fitWidth: { en: 'Fit width', he: 'התאמה לרוחב' },
  fitPage: { en: 'Fit page', he: 'עמוד שלם' },
} satisfies Record<string, Bilingual>

const MENU_ZOOMS = [0.5, 0.75, 1, 1.25, 1.5, 2, 3]

export function ZoomControl() {
  const t = useText()
  const mode = useView((s) => s.mode)
  const scale = useView((s) => s.scale)
  const view = useView.getState()
  const items: MenuEntry[] = [
    { key: 'fit-width', label: texts.fitWidth, marked: mode === 'fit-width', onChoose: () => view.setMode('fit-width') },
    { key: 'fit-page', label: texts.fitPage, marked: mode === 'fit-page', onChoose: () => view.setMode('fit-page') },
    { kind: 'separator', key: 'separator' },
    ...MENU_ZOOMS.map((zoom) => ({
      key: String(zoom),
      label: <span dir="ltr">{percentOf(zoom)}</span>,
      marked: mode === 'custom' && Math.abs(scale - zoom) <= 0.001,
      onChoose: () => view.setZoom(zoom),
    })),
  ]
  const outLabel = withHint(t(texts.zoomOut), `${modPrefix}\u2212`)
  const inLabel = withHint(t(texts.zoomIn), `${modPrefix}+`)
  return (
    <div className="zoom-control" dir="ltr">
      <button type="button" className="icon-btn" aria-label={outLabel} data-tooltip={outLabel} onClick={() => view.zoomOut()}>
        <Icon name="zoomOut" />
      </button>
      <PopupMenu
        label={texts.zoom}
        trigger={percentOf(scale)}
        triggerClassName="btn btn-ghost btn-sm zoom-percent"
        items={items}
        minWidth={170}
      />
      <button type="button" className="icon-btn" aria-label={inLabel} data-tooltip={inLabel} onClick={() => view.zoomIn()}>
        <Icon name="zoomIn" />
      </button>
    </div>
  )
}
