// The update store: what the running version is, what the feed offers, and where an install stands.
// Checks run shortly after start, every six hours and when the user asks; installing needs the user's word.
import { create } from 'zustand'
import { confirmDiscard } from '../openFlows'
import { platform } from '../platform'
import { PRODUCT } from '../shellTexts'
import { toast } from '../toasts'
import { createHostUpdater, type HostUpdater, type UpdateHandle } from './hostUpdater'
import { updateTexts } from './updateTexts'

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'installing' | 'failed'

export type UpdateState = {
  current: string | null
  update: UpdateHandle | null
  phase: UpdatePhase
  progress: number | null
  checking: boolean
}

export const CHECK_INTERVAL_MS = 21_600_000
export const FIRST_CHECK_MS = 5_000
export const CHECK_TIMEOUT_MS = 30_000
const FOUND_TOAST_MS = 10_000

export const useUpdates = create<UpdateState>()(() => ({
  current: null,
  update: null,
  phase: 'idle',
  progress: null,
  checking: false,
}))

type Surroundings = { kind: 'desktop' | 'web'; selfUpdates: boolean; host: HostUpdater | null }

function fromPlatform(): Surroundings {
  const marker = typeof window === 'undefined' ? undefined : window.__NIBORA_HOST__
  const host = platform.kind === 'desktop' && marker ? createHostUpdater(marker, (m) => platform.log?.(m)) : null
  return { kind: platform.kind, selfUpdates: platform.selfUpdates && host !== null, host }
}

let surroundings: Surroundings = fromPlatform()

/** Tests put a host of their own in place. */
export function setUpdateSurroundings(next: Surroundings): void {
  surroundings = next
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error))

function release(handle: UpdateHandle | null): void {
  if (handle && surroundings.host) surroundings.host.close(handle).catch((error) => console.warn('update close:', error))
}

/** Looks for a newer version; `manual` when the user asked, who then hears the outcome. */
export async function checkForUpdates(manual = false): Promise<void> {
  const host = surroundings.host
  const state = useUpdates.getState()
  if (!surroundings.selfUpdates || !host) return
  if (state.phase === 'downloading' || state.phase === 'installing') return
  if (manual && state.checking) return
  if (manual) useUpdates.setState({ checking: true })
  try {
    const found = await host.check(CHECK_TIMEOUT_MS)
    if (found) {
      // An install that started meanwhile keeps its handle; the newer answer is let go.
      const now = useUpdates.getState()
      if (now.phase === 'downloading' || now.phase === 'installing') {
        release(found)
        return
      }
      const previous = now.update
      if (!previous || previous.version !== found.version) host.log(`update available: ${found.version}`)
      useUpdates.setState({ update: found, phase: 'available' })
      if (previous && previous.rid !== found.rid) release(previous)
      if (manual) {
        toast('info', updateTexts.foundTitle(found.version), {
          body: updateTexts.foundBody,
          action: { label: updateTexts.updateNow, run: () => void installUpdate() },
          ms: FOUND_TOAST_MS,
        })
      }
    } else if (manual) {
      const current = useUpdates.getState().current
      toast('success', updateTexts.upToDate, current ? { body: { en: `${PRODUCT} ${current}`, he: `${PRODUCT} ${current}` } } : {})
    }
  } catch (error) {
    host.log(`update check: ${errorMessage(error)}`)
    if (manual) toast('error', updateTexts.checkFailedTitle, { body: updateTexts.checkFailedBody })
  } finally {
    if (manual) useUpdates.setState({ checking: false })
  }
}

/** Downloads, verifies and installs the offered update, then restarts the app. */
export async function installUpdate(): Promise<void> {
  const host = surroundings.host
  const { update, phase } = useUpdates.getState()
  if (!host || !update || phase === 'downloading' || phase === 'installing') return
  if (!(await confirmDiscard())) return
  // The question took time: another install may have started meanwhile.
  const now = useUpdates.getState()
  if (now.phase === 'downloading' || now.phase === 'installing' || !now.update) return
  const handle = now.update
  useUpdates.setState({ phase: 'downloading', progress: null })
  let total = 0
  let received = 0
  try {
    await host.downloadAndInstall(handle, (event) => {
      if (event.event === 'Started') {
        total = event.data.contentLength ?? 0
      } else if (event.event === 'Progress') {
        received += event.data.chunkLength
        useUpdates.setState({ progress: total > 0 ? Math.min(1, received / total) : null })
      } else {
        useUpdates.setState({ phase: 'installing', progress: 1 })
      }
    })
    useUpdates.setState({ phase: 'installing', progress: 1 })
    await host.restart()
  } catch (error) {
    console.warn('update install:', error)
    useUpdates.setState({ phase: 'failed', progress: null })
    toast('error', updateTexts.installFailedTitle, { body: updateTexts.installFailedBody })
  }
}

/** Run once when the shell mounts: the version, then the automatic checks. Returns the stop. */
export function startUpdates(): () => void {
  const host = surroundings.host
  if (surroundings.kind !== 'desktop' || !host) return () => {}
  host.version().then(
    (version) => {
      if (typeof version === 'string' && version) useUpdates.setState({ current: version })
    },
    () => {},
  )
  if (!surroundings.selfUpdates) return () => {}
  const first = setTimeout(() => void checkForUpdates(), FIRST_CHECK_MS)
  const every = setInterval(() => void checkForUpdates(), CHECK_INTERVAL_MS)
  return () => {
    clearTimeout(first)
    clearInterval(every)
  }
}
