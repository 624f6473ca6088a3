// The toast column at the bottom centre of the window, newest at the bottom.
import { BidiName } from './BidiName'
import { createPortal } from 'react-dom'
import { Icon, type IconName } from './icons'
import { useText, type Bilingual } from './lang'
import { dismissToast, useToasts, type Toast, type ToastTone } from './toasts'
import './Toasts.css'

const toneIcon: Record<ToastTone, IconName> = { success: 'checkCircle', error: 'alert', info: 'info' }
const dismissLabel: Bilingual = { en: 'Dismiss', he: 'סגירת ההודעה' }

export function Toasts() {
  const items = useToasts((s) => s.items)
  return createPortal(
    <div className="toasts" role="status" aria-live="polite">
      {items.map((item) => (
        <ToastView key={item.id} item={item} />
      ))}
    </div>,
    document.body,
  )
}

function ToastView({ item }: { item: Toast }) {
  const t = useText()
  return (
    <div className={'toast toast-' + item.tone}>
      <Icon name={toneIcon[item.tone]} className="toast-icon" size={20} />
      <div className="toast-text">
        <div className="toast-title">{t(item.title)}</div>
        {/* The body may be a file name or a system message in either script: isolated, a name's
            left-to-right ending (".pdf", "1.png") kept in its own order. */}
        {item.body ? <div className="toast-body"><BidiName text={t(item.body)} /></div> : null}
      </div>
      {item.action ? (
        <button
          type="button"
          className="btn btn-sm btn-ghost toast-action"
          onClick={() => {
            item.action!.run()
            dismissToast(item.id)
          }}
        >
          {t(item.action.label)}
        </button>
      ) : null}
      <button type="button" className="icon-btn toast-dismiss" aria-label={t(dismissLabel)} data-tooltip={t(dismissLabel)} onClick={() => dismissToast(item.id)}>
        <Icon name="close" size={16} />
      </button>
    </div>
  )
}
