// The previews of the proposed fills on one page, drawn between the page picture and the placed items.
import { useMemo, type CSSProperties } from 'react'
import { useAssistant } from './app'
import { previewAlign, previewFontSize, proposalKey, shownLabel, type FillProposal } from './rules'
import './assistant.css'

const justify = { left: 'flex-start', right: 'flex-end', center: 'center' } as const

export function FillPreviewLayer({ pageNumber, scale }: { pageNumber: number; scale: number }) {
  const pending = useAssistant((s) => s.pending)
  const onPage = useMemo(
    () => pending.map((proposal, index) => [proposal, index] as [FillProposal, number]).filter(([proposal]) => proposal.page === pageNumber),
    [pending, pageNumber],
  )
  if (onPage.length === 0) return null
  return (
    <div className="fill-previews" data-fill-previews={pageNumber}>
      {onPage.map(([proposal, index]) => {
        const style: CSSProperties = {
          left: proposal.x * scale,
          top: proposal.y * scale,
          width: proposal.width * scale,
          height: proposal.height * scale,
          fontSize: previewFontSize(proposal) * scale,
          justifyContent: justify[previewAlign(proposal.align)],
        }
        return (
          // The pointer passes through to the page (its text stays selectable); the label still shows as a tooltip.
          <div key={proposalKey(proposal, index)} className="fill-preview" style={style} data-tooltip={shownLabel(proposal.label) || undefined} data-tooltip-through="">
            <span dir="auto">{proposal.text}</span>
          </div>
        )
      })}
    </div>
  )
}

export function renderFillPreviews(pageNumber: number, scale: number) {
  return <FillPreviewLayer pageNumber={pageNumber} scale={scale} />
}
