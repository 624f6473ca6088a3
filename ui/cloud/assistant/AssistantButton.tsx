// The toolbar's "AI" button: shown for a signable cloud document while signed in with an organisation.
import { useDocument } from '../../core/documentStore'
import { Icon } from '../../core/icons'
import { useText } from '../../core/lang'
import { platform } from '../../core/platform'
import { useView } from '../../core/viewStore'
import { useGates } from './app'
import { assistantTexts } from './texts'

export function AssistantButton() {
  const t = useText()
  const ready = useDocument((s) => s.status === 'ready')
  const { available } = useGates()
  const on = useView((s) => s.ai)
  const setAI = useView((s) => s.setAI)
  if (!platform.cloud || !ready || !available) return null
  return (
    <button
      type="button"
      className="btn btn-secondary btn-sm toolbar-ai"
      aria-pressed={on}
      aria-label={t(assistantTexts.button)}
      data-tooltip={t(assistantTexts.buttonTip)}
      onClick={() => setAI(!on)}
    >
      <Icon name="sparkle" size={15} />
      <span dir="ltr">{t(assistantTexts.button)}</span>
    </button>
  )
}
