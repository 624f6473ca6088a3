// The side column: the page thumbnails and, for a document with an outline, the outline in a tab
// beside them. The thumbnails stay mounted while the outline shows, so they are not drawn again.
import { useState } from 'react'
import { useDocument } from './documentStore'
import { useText } from './lang'
import { shellTexts } from './shellTexts'
import { Thumbnails } from './pages/Thumbnails'
import { OutlinePanel, outlineTexts } from './outline/OutlinePanel'
import { useOutline } from './outline/useOutline'
import './SidePanel.css'

export function SidePanel() {
  const t = useText()
  const pdf = useDocument((s) => s.pdf)
  const generation = useDocument((s) => s.generation)
  const outline = useOutline(pdf)
  const [choice, setChoice] = useState<{ generation: number; tab: 'pages' | 'outline' }>({ generation, tab: 'pages' })
  const tab = outline.length > 0 && choice.generation === generation ? choice.tab : 'pages'
  const select = (next: 'pages' | 'outline') => setChoice({ generation, tab: next })
  return (
    <aside className={tab === 'outline' ? 'doc-thumbs doc-side-wide' : 'doc-thumbs'}>
      {outline.length > 0 ? (
        <div className="side-tabs" role="tablist">
          <button type="button" role="tab" className="side-tab" aria-selected={tab === 'pages'} onClick={() => select('pages')}>
            {t(shellTexts.pages)}
          </button>
          <button type="button" role="tab" className="side-tab" aria-selected={tab === 'outline'} onClick={() => select('outline')}>
            {t(outlineTexts.outline)}
          </button>
        </div>
      ) : null}
      <div className="side-body" hidden={tab !== 'pages'}>
        <Thumbnails />
      </div>
      {tab === 'outline' && pdf ? (
        <div className="side-body">
          <OutlinePanel pdf={pdf} entries={outline} />
        </div>
      ) : null}
    </aside>
  )
}
