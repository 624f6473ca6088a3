// The yes/no question of the confirm store, as a modal dialog.
import { useConfirm } from './confirm'
import { useText, type Bilingual } from './lang'
import { Modal } from './Modal'

const cancelLabel: Bilingual = { en: 'Cancel', he: 'ביטול' }

export function ConfirmDialog() {
  const t = useText()
  const q = useConfirm((s) => s.q)
  const answer = useConfirm((s) => s.answer)
  if (!q) return null
  return (
    <Modal
      // A new question mounts a fresh dialog, so the confirm button takes the focus again.
      key={q.id}
      open
      title={q.title}
      onClose={() => answer(false)}
      width={420}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => answer(false)}>
            {t(cancelLabel)}
          </button>
          <button type="button" className={'btn ' + (q.danger ? 'btn-danger' : 'btn-primary')} data-autofocus onClick={() => answer(true)}>
            {t(q.confirm)}
          </button>
        </>
      }
    >
      {q.body ? <p>{t(q.body)}</p> : null}
    </Modal>
  )
}
