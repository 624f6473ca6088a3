// Pointer drags of stamps: a press records where the stamp was, each move recomputes it from there.
import type { PointerEvent as ReactPointerEvent } from 'react'
import { useDocument } from '../../core/documentStore'
import { isImageKind, type Stamp } from '../stamp'
import { dragChanges, type Handle, type PageSize } from './geometry'

/**
 * Starts dragging `handle` of `stamp` with the pressed pointer: selects the stamp, captures the pointer
 * and keeps the press from reaching the page below. Only the primary button drags.
 */
export function startStampDrag(event: ReactPointerEvent<HTMLElement>, stamp: Stamp, handle: Handle, page: PageSize, scale: number): void {
  if (event.button !== 0) return
  event.stopPropagation()
  // The press must not start a text selection in the page below, nor move the focus (a text box
  // keeps its editor's); while the drag lasts, no selection starts anywhere.
  event.preventDefault()
  const noSelection = (e: Event) => e.preventDefault()
  document.addEventListener('selectstart', noSelection, true)
  document.documentElement.classList.add('is-dragging-stamp')
  // The focus would have left a text box for the pressed picture had the press not been held back.
  if (isImageKind(stamp.kind) && document.activeElement instanceof HTMLElement) document.activeElement.blur()
  useDocument.getState().select(stamp.id)
  const element = event.currentTarget
  const pointerId = event.pointerId
  const startX = event.clientX
  const startY = event.clientY
  const origin = { x0: stamp.x, y0: stamp.y, w0: stamp.width, h0: stamp.height }
  const kind = isImageKind(stamp.kind) ? 'image' : 'textbox'
  try {
    element.setPointerCapture(pointerId)
  } catch {
    // A pointer that is no longer active cannot be captured; the window listeners below still follow it.
  }
  const move = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return
    const dx = (e.clientX - startX) / scale
    const dy = (e.clientY - startY) / scale
    useDocument.getState().updateStamp(stamp.id, dragChanges(handle, kind, origin, stamp.ratio, dx, dy, page))
  }
  const end = (e: PointerEvent) => {
    if (e.pointerId !== pointerId) return
    window.removeEventListener('pointermove', move)
    window.removeEventListener('pointerup', end)
    window.removeEventListener('pointercancel', end)
    document.removeEventListener('selectstart', noSelection, true)
    document.documentElement.classList.remove('is-dragging-stamp')
    if (element.hasPointerCapture?.(pointerId)) element.releasePointerCapture(pointerId)
  }
  window.addEventListener('pointermove', move)
  window.addEventListener('pointerup', end)
  window.addEventListener('pointercancel', end)
}
