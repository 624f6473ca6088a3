// A bare page view (toolbar controls, thumbnails, pages) for browser tests, screenshots and benchmarks.
import { useLayoutEffect } from 'react'
import { useDocument } from '../../core/documentStore'
import { directionOf, useLang } from '../../core/lang'
import { PageList } from '../../core/pages/PageList'
import { Thumbnails } from '../../core/pages/Thumbnails'
import { PageNumberBox } from '../../core/pages/PageNumberBox'
import { ZoomControl } from '../../core/pages/ZoomControl'
import { useView } from '../../core/viewStore'
import './harness.css'

export function PageViewHarness() {
  const lang = useLang((s) => s.lang)
  const status = useDocument((s) => s.status)
  const sidebar = useView((s) => s.sidebar)
  useLayoutEffect(() => {
    document.documentElement.lang = lang
    document.documentElement.dir = directionOf(lang)
  }, [lang])
  return (
    <div className="harness">
      <header className="harness-bar">
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => useView.getState().toggleSidebar()}>
          {lang === 'he' ? 'עמודים' : 'Pages'}
        </button>
        {status === 'ready' && (
          <>
            <ZoomControl />
            <PageNumberBox />
          </>
        )}
        <span className="harness-status">{status}</span>
      </header>
      {status === 'ready' && (
        <div className="harness-body">
          {sidebar && <Thumbnails />}
          <PageList />
        </div>
      )}
    </div>
  )
}

/** Opens bytes the way the app does: the view is reset, then the document store loads them. */
export async function openBytes(bytes: Uint8Array, name = 'test.pdf') {
  useView.getState().reset()
  await useDocument.getState().open({ name, bytes, origin: { kind: 'local' } })
}
