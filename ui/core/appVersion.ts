// The running application's version as the desktop host reports it (shown on the home screen).
import { create } from 'zustand'
import { platform } from './platform'

type AppVersionStore = { current: string | null }

export const useAppVersion = create<AppVersionStore>()(() => ({ current: null }))

/** Asks the host once at start-up; only the desktop has one, and a failure leaves the version unknown. */
export async function loadAppVersion(): Promise<void> {
  if (platform.kind !== 'desktop' || useAppVersion.getState().current) return
  try {
    // The adapter has no member for this host service; the command channel's plain JSON form is used.
    const response = await fetch('ipc://localhost/app_version', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{}',
    })
    if (!response.ok) return
    const version: unknown = await response.json()
    if (typeof version === 'string' && version) useAppVersion.setState({ current: version })
  } catch {
    // Unknown version: the version line stays hidden.
  }
}
