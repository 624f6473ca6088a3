// Window-wide drop-to-open: counts drags in and out for the overlay and hands the dropped file over.
import { create } from 'zustand'
import type { DroppedFile, FileDropHandlers } from './platform'
import { isPdfFile } from './pdfName'

/** Only drags that carry files are ours; dragged text and links are left alone. */
export function carriesFiles(transfer: DataTransfer | null): boolean {
  return !!transfer && Array.from(transfer.types).includes('Files')
}

/** Of the dropped files: the first PDF by name or type, otherwise the first file. */
export function chooseDropped<T extends { name: string; type: string }>(files: readonly T[]): T | null {
  return files.find(isPdfFile) ?? files[0] ?? null
}

type DragStore = { depth: number }

/** Drag-enter events minus drag-leave events, never below zero; the overlay shows while above zero. */
export const useDrag = create<DragStore>()(() => ({ depth: 0 }))

/** What drags of files coming from the desktop host do: the same overlay and the same choice of file. */
export function hostFileDropHandlers(onFile: (file: DroppedFile) => void): FileDropHandlers {
  return {
    drag: (over) => useDrag.setState({ depth: over ? 1 : 0 }),
    drop: (files) => {
      useDrag.setState({ depth: 0 })
      const file = chooseDropped(files)
      if (file) onFile(file)
    },
  }
}

export function installFileDrop(onFile: (file: DroppedFile) => void, target: Window = window): () => void {
  const enter = (event: DragEvent) => {
    if (!carriesFiles(event.dataTransfer)) return
    event.preventDefault()
    useDrag.setState((s) => ({ depth: s.depth + 1 }))
  }
  const leave = (event: DragEvent) => {
    if (!carriesFiles(event.dataTransfer)) return
    useDrag.setState((s) => ({ depth: Math.max(0, s.depth - 1) }))
  }
  const over = (event: DragEvent) => {
    if (!carriesFiles(event.dataTransfer)) return
    event.preventDefault()
    event.dataTransfer!.dropEffect = 'copy'
  }
  const drop = (event: DragEvent) => {
    if (!carriesFiles(event.dataTransfer)) return
    event.preventDefault()
    useDrag.setState({ depth: 0 })
    const file = chooseDropped(Array.from(event.dataTransfer!.files))
    if (file) onFile(file)
  }
  target.addEventListener('dragenter', enter)
  target.addEventListener('dragleave', leave)
  target.addEventListener('dragover', over)
  target.addEventListener('drop', drop)
  return () => {
    target.removeEventListener('dragenter', enter)
    target.removeEventListener('dragleave', leave)
    target.removeEventListener('dragover', over)
    target.removeEventListener('drop', drop)
  }
}
