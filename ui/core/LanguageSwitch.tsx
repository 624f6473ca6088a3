// Switches between Hebrew and English; the label is written in the language it switches to.
import { Icon } from './icons'
import { useLang } from './lang'
import { shellTexts } from './shellTexts'

export function LanguageSwitch() {
  const lang = useLang((s) => s.lang)
  const setLang = useLang((s) => s.setLang)
  const label = lang === 'he' ? shellTexts.toEnglish.en : shellTexts.toHebrew.he
  return (
    <button
      type="button"
      className="icon-btn lang-switch"
      aria-label={label}
      data-tooltip={label}
      lang={lang === 'he' ? 'en' : 'he'}
      onClick={() => setLang(lang === 'he' ? 'en' : 'he')}
    >
      <Icon name="language" />
      <span className="lang-switch-code" aria-hidden="true">{lang === 'he' ? 'EN' : 'עב'}</span>
    </button>
  )
}
