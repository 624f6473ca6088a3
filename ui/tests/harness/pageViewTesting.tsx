// What the page-view browser tests share: the bare page view shown over the whole window with a
// document, waits for states and frames, and where pages sit on screen.
import { page as browserPage } from 'vitest/browser'
import { createRoot } from 'react-dom/client'
import '../../core/theme.css'
import { useDocument } from '../../core/documentStore'
import { useView } from '../../core/viewStore'
import { PageViewHarness, openBytes } from './PageViewHarness'

/**
 * Shows the page view in a 1000 × 800 window and opens `bytes` in it, as the app does; the returned
 * function takes it away again and closes the document.
 */
export async function showPageView(bytes: Uint8Array, name: string, { sidebar }: { sidebar: boolean }): Promise<() => void> {
  await browserPage.viewport(1000, 800)
  const host = document.createElement('div')
  host.style.cssText = 'position:fixed;inset:0'
  document.body.append(host)
  const root = createRoot(host)
  root.render(<PageViewHarness />)
  useView.setState({ sidebar })
  await openBytes(bytes, name)
  return () => {
    root.unmount()
    useDocument.getState().close()
    host.remove()
  }
}

export const viewport = () => document.querySelector<HTMLDivElement>('.page-viewport')!
export const pageElement = (n: number) => document.querySelector<HTMLDivElement>(`.page[data-page="${n}"]`)

/** Resolves after `n` display frames. */
export const frames = (n = 2) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left ? requestAnimationFrame(() => step(left - 1)) : resolve())
    step(n)
  })

/** Waits until `check` holds; the bound only turns a state that never comes into a failure that says which. */
export async function until(check: () => boolean, what: string, timeout = 8000) {
  const start = performance.now()
  while (!check()) {
    if (performance.now() - start > timeout) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

/** Page n's top edge relative to the viewport's top edge, on screen. */
export const topOnScreen = (n: number) => pageElement(n)!.getBoundingClientRect().top - viewport().getBoundingClientRect().top

/** Which page lies under the middle of the viewport and where inside it (0 top … 1 bottom). */
export function middleSpot() {
  const y = viewport().getBoundingClientRect().top + viewport().clientHeight / 2
  const hit = [...document.querySelectorAll<HTMLDivElement>('.page')].find((el) => {
    const r = el.getBoundingClientRect()
    return r.top <= y && r.bottom > y
  })!
  const r = hit.getBoundingClientRect()
  return { page: Number(hit.dataset.page), fraction: (y - r.top) / r.height, height: r.height }
}
