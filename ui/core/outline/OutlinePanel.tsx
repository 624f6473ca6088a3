// The document's outline as a nested list: entries with children open and close, a click goes to the
// entry's destination. Titles take their own direction; nesting follows the interface's direction.
import { useState } from 'react'
import type { PDFDocumentProxy } from 'pdfjs-dist'
import { Icon } from '../icons'
import { useText, type Bilingual } from '../lang'
import { followDestination, openExternal } from './navigate'
import type { OutlineEntry } from './useOutline'

export const outlineTexts = {
  outline: { en: 'Outline', he: 'תוכן עניינים' },
  expand: { en: 'Expand', he: 'הרחבה' },
  collapse: { en: 'Collapse', he: 'כיווץ' },
} satisfies Record<string, Bilingual>

export function OutlinePanel({ pdf, entries }: { pdf: PDFDocumentProxy; entries: OutlineEntry[] }) {
  const t = useText()
  return (
    <nav className="outline" aria-label={t(outlineTexts.outline)}>
      <OutlineList pdf={pdf} entries={entries} depth={0} />
    </nav>
  )
}

function OutlineList({ pdf, entries, depth }: { pdf: PDFDocumentProxy; entries: OutlineEntry[]; depth: number }) {
  return (
    <ul className="outline-list" role={depth === 0 ? 'tree' : 'group'}>
      {entries.map((entry, i) => (
        <OutlineItem key={i} pdf={pdf} entry={entry} depth={depth} />
      ))}
    </ul>
  )
}

function OutlineItem({ pdf, entry, depth }: { pdf: PDFDocumentProxy; entry: OutlineEntry; depth: number }) {
  const t = useText()
  const [open, setOpen] = useState(entry.open)
  const hasChildren = entry.items.length > 0
  const follow = () => {
    if (entry.url) void openExternal(entry.url)
    else if (entry.dest) void followDestination(pdf, entry.dest)
  }
  return (
    <li role="treeitem" aria-expanded={hasChildren ? open : undefined}>
      <div className="outline-row" style={{ paddingInlineStart: 4 + depth * 14 }}>
        {hasChildren ? (
          <button
            type="button"
            className="outline-toggle"
            aria-label={t(open ? outlineTexts.collapse : outlineTexts.expand)}
            data-tooltip={t(open ? outlineTexts.collapse : outlineTexts.expand)}
            onClick={() => setOpen(!open)}
          >
            <Icon name={open ? 'chevronDown' : 'chevronRight'} size={14} className={open ? undefined : 'mirror-rtl'} />
          </button>
        ) : (
          <span className="outline-toggle-space" />
        )}
        <button
          type="button"
          className="outline-title"
          data-tooltip={entry.url ?? entry.title}
          style={{ fontWeight: entry.bold ? 700 : undefined, fontStyle: entry.italic ? 'italic' : undefined }}
          onClick={follow}
        >
          <bdi>{entry.title}</bdi>
        </button>
      </div>
      {hasChildren && open ? <OutlineList pdf={pdf} entries={entry.items} depth={depth + 1} /> : null}
    </li>
  )
}
