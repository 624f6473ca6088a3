// Keeps <html lang dir> in step with the interface language.
import { useLayoutEffect } from 'react'
import { directionOf, useLang } from './lang'

/** Called once by the root view; a layout effect runs before the browser paints the change. */
export function useDocumentDirection(): void {
  const lang = useLang((s) => s.lang)
  useLayoutEffect(() => {
    const root = document.documentElement
    root.lang = lang
    root.dir = directionOf(lang)
  }, [lang])
}
