// A placed signature, initials or company stamp: its picture, and when selected, corner handles and
// the remove button.
import type { MouseEvent, PointerEvent } from 'react'
import { useDocument } from '../../core/documentStore'
import { useText } from '../../core/lang'
import { Icon } from '../../core/icons'
import type { Stamp } from '../stamp'
import { startStampDrag } from './drag'
import type { Corner, PageSize } from './geometry'
import { placementTexts as T } from './texts'

const corners: readonly Corner[] = ['nw', 'ne', 'sw', 'se']

type Props = { stamp: Stamp; selected: boolean; page: PageSize; scale: number }

export function ImageStamp({ stamp, selected, page, scale }: Props) {
  const t = useText()
  const removeStamp = useDocument((s) => s.removeStamp)
  const style = { left: stamp.x * scale, top: stamp.y * scale, width: stamp.width * scale, height: stamp.height * scale }
  const onRemove = (event: MouseEvent) => {
    event.stopPropagation()
    removeStamp(stamp.id)
  }
  return (
    <div
      className={`stamp stamp-image${selected ? ' is-selected' : ''}`}
      data-stamp={stamp.id}
      data-kind={stamp.kind}
      style={style}
      onPointerDown={(e) => startStampDrag(e, stamp, 'move', page, scale)}
    >
      <img src={stamp.image} alt="" draggable={false} />
      {selected &&
        corners.map((corner) => (
          <div
            key={corner}
            className={`stamp-corner stamp-corner-${corner}`}
            data-handle={corner}
            onPointerDown={(e) => startStampDrag(e, stamp, corner, page, scale)}
          />
        ))}
      {selected && (
        <button
          type="button"
          className="stamp-remove"
          aria-label={t(T.remove)}
          data-tooltip={t(T.removeHint)}
          onPointerDown={(e: PointerEvent) => e.stopPropagation()}
          onClick={onRemove}
        >
          <Icon name="close" size={12} strokeWidth={2.4} />
        </button>
      )}
    </div>
  )
}
