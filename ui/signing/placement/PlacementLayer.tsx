// The placement layer of one page: the page's stamps, and while an item is armed, the crosshair, the
// preview under the pointer and the press that places it.
import { useRef, useState, type MouseEvent, type PointerEvent } from 'react'
import { useShallow } from 'zustand/react/shallow'
import { useDocument } from '../../core/documentStore'
import { useView } from '../../core/viewStore'
import { isImageKind, placementBox, stampFromArmed, type Point } from '../stamp'
import type { PageSize } from './geometry'
import { ImageStamp } from './ImageStamp'
import { TextBoxStamp } from './TextBoxStamp'
import './placement.css'

type Props = {
  pageNumber: number
  /** The page's size in page units. */
  size: PageSize
  /** Screen pixels per page unit. */
  scale: number
}

export function PlacementLayer({ pageNumber, size, scale }: Props) {
  // Only this page's stamps: a change on another page does not draw this layer again.
  const stamps = useDocument(useShallow((s) => s.stamps.filter((stamp) => stamp.page === pageNumber)))
  const selectedId = useDocument((s) => (s.selectedId !== null && stamps.some((stamp) => stamp.id === s.selectedId) ? s.selectedId : null))
  const placing = useView((s) => s.placing)
  const [hover, setHover] = useState<Point | null>(null)
  const placedByPress = useRef(false)

  const pointOf = (event: PointerEvent<HTMLElement>): Point => {
    const rect = event.currentTarget.getBoundingClientRect()
    return { x: (event.clientX - rect.left) / scale, y: (event.clientY - rect.top) / scale }
  }

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!placing || event.button !== 0) return
    event.stopPropagation()
    // Leaving a text field first lets an empty text box go before the new stamp arrives.
    const active = document.activeElement
    if (active instanceof HTMLElement && active !== document.body) active.blur()
    const box = placementBox(placing, pointOf(event), size.width, size.height)
    useDocument.getState().addStamp(stampFromArmed(placing, pageNumber, box))
    useView.getState().arm(null)
    setHover(null)
    placedByPress.current = true
  }

  // A new text box has just taken the focus; the rest of the press must not move it elsewhere.
  const onMouseDown = (event: MouseEvent) => {
    if (!placedByPress.current) return
    placedByPress.current = false
    event.preventDefault()
  }

  const preview = placing && hover ? placementBox(placing, hover, size.width, size.height) : null

  return (
    <div
      className={`placement-layer${placing ? ' is-placing' : ''}`}
      data-placement-page={pageNumber}
      onPointerMove={placing ? (e) => setHover(pointOf(e)) : undefined}
      onPointerLeave={placing ? () => setHover(null) : undefined}
      onPointerDown={onPointerDown}
      onMouseDown={onMouseDown}
    >
      {stamps.map((stamp) =>
        isImageKind(stamp.kind) ? (
          <ImageStamp key={stamp.id} stamp={stamp} selected={stamp.id === selectedId} page={size} scale={scale} />
        ) : (
          <TextBoxStamp key={stamp.id} stamp={stamp} selected={stamp.id === selectedId} page={size} scale={scale} />
        ),
      )}
      {placing && preview && (
        <div
          className={`placement-preview${isImageKind(placing.kind) ? '' : ' placement-preview-text'}`}
          style={{ left: preview.x * scale, top: preview.y * scale, width: preview.width * scale, height: preview.height * scale }}
        >
          {isImageKind(placing.kind) && <img src={placing.image} alt="" draggable={false} />}
        </div>
      )}
    </div>
  )
}

/** The page view's overlay for a page (its `renderOverlay` takes the page number, the scale and the size). */
export function renderPlacementLayer(pageNumber: number, scale: number, size: PageSize) {
  return <PlacementLayer pageNumber={pageNumber} size={size} scale={scale} />
}
