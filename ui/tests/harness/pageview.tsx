// Entry of the page-view harness page: window.harness lets a driving script open documents and watch.
import '../../core/theme.css'
import { createRoot } from 'react-dom/client'
import { useDocument } from '../../core/documentStore'
import { useLang } from '../../core/lang'
import { useView } from '../../core/viewStore'
import { openBytes, PageViewHarness } from './PageViewHarness'
import { search } from '../../core/find/findFlow'
import { useFind } from '../../core/find/findStore'

declare global {
  interface Window {
    harness: {
      openBytes: typeof openBytes
      document: typeof useDocument
      view: typeof useView
      lang: typeof useLang
      search: typeof search
      find: typeof useFind
    }
  }
}

window.harness = { openBytes, document: useDocument, view: useView, lang: useLang, search, find: useFind }
createRoot(document.getElementById('root')!).render(<PageViewHarness />)
