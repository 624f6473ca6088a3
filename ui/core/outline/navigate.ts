// Following outline entries and links: inside the document through the view's navigation, outside
// it through the platform, for web and e-mail addresses only.
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { useDocument } from '../documentStore'
import { platform } from '../platform'
import { useView } from '../viewStore'
import { resolveDestination, safeExternalUrl } from './destinations'

export async function followDestination(pdf: PDFDocumentProxy, dest: unknown): Promise<void> {
  try {
    const target = await resolveDestination(pdf, dest)
    // The document may have been replaced while the destination was looked up.
    if (target && useDocument.getState().pdf === pdf) useView.getState().go(target.page, target.top)
  } catch (error) {
    console.warn('link:', error)
  }
}

export async function openExternal(url: string): Promise<void> {
  const safe = safeExternalUrl(url)
  if (!safe) return
  try {
    await platform.openUrl(safe)
  } catch (error) {
    console.warn('link:', error)
  }
}

export function runNamedAction(action: string): void {
  const view = useView.getState()
  const last = useDocument.getState().sizes.length
  switch (action) {
    case 'NextPage': if (view.page < last) view.go(view.page + 1); break
    case 'PrevPage': if (view.page > 1) view.go(view.page - 1); break
    case 'FirstPage': view.go(1); break
    case 'LastPage': view.go(last); break
  }
}
