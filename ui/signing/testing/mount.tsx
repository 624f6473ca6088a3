// Mounts a view straight into the page for browser tests and unmounts it afterwards.
// Input comes from the real browser, so updates are flushed synchronously rather than through act().
import type { ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot, type Root } from 'react-dom/client'

const mounted: { root: Root; host: HTMLElement }[] = []

export async function mount(node: ReactNode, width?: number): Promise<HTMLElement> {
  const host = document.createElement('div')
  if (width !== undefined) host.style.width = `${width}px`
  document.body.append(host)
  const root = createRoot(host)
  flushSync(() => root.render(node))
  mounted.push({ root, host })
  return host
}

export async function unmountAll(): Promise<void> {
  for (const { root, host } of mounted.splice(0)) {
    root.unmount()
    host.remove()
  }
}

/** Runs a state change from outside React and lets it render at once. */
export function update(change: () => void): void {
  flushSync(change)
}

/** Decodes a data URL into its pixels. */
export async function pixelsOf(url: string): Promise<ImageData> {
  const bitmap = await createImageBitmap(await (await fetch(url)).blob())
  const canvas = document.createElement('canvas')
  canvas.width = bitmap.width
  canvas.height = bitmap.height
  const ctx = canvas.getContext('2d')!
  ctx.drawImage(bitmap, 0, 0)
  return ctx.getImageData(0, 0, bitmap.width, bitmap.height)
}

/** Smallest box holding every pixel with alpha above 8, or null. */
export function inkBox(data: ImageData): { left: number; top: number; right: number; bottom: number } | null {
  let left = Infinity, top = Infinity, right = -1, bottom = -1
  for (let y = 0; y < data.height; y++) {
    for (let x = 0; x < data.width; x++) {
      if (data.data[(y * data.width + x) * 4 + 3] > 8) {
        left = Math.min(left, x); right = Math.max(right, x)
        top = Math.min(top, y); bottom = Math.max(bottom, y)
      }
    }
  }
  return right < 0 ? null : { left, top, right, bottom }
}
