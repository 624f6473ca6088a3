// The host's update service as the update store uses it (desktop only).
import type { HostMarker } from '../platform/desktop'
import { makeId } from '../utils'

/** What a check hands over when a newer version is offered; `rid` names the host's resource. */
export type UpdateHandle = {
  rid: number
  version: string
  currentVersion: string
  date: string | null
  body: string | null
  rawJson: Record<string, unknown>
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export type HostUpdater = {
  version: () => Promise<string>
  check: (timeoutMs: number) => Promise<UpdateHandle | null>
  downloadAndInstall: (handle: UpdateHandle, onEvent: (event: DownloadEvent) => void) => Promise<void>
  close: (handle: UpdateHandle) => Promise<void>
  restart: () => Promise<void>
  /** An informational line in the host log. */
  log: (message: string) => void
}

const CHANNEL = 'ipc://localhost/'

async function invoke<T>(command: string, args: object = {}): Promise<T> {
  const response = await fetch(CHANNEL + command, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(args),
  })
  if (!response.ok) throw new Error(await response.text())
  return (await response.json()) as T
}

function isHandle(value: unknown): value is UpdateHandle {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.rid === 'number' && typeof v.version === 'string' && typeof v.currentVersion === 'string'
}

function isDownloadEvent(value: unknown): value is DownloadEvent & { channel: string } {
  if (typeof value !== 'object' || value === null) return false
  const v = value as Record<string, unknown>
  return typeof v.channel === 'string' && (v.event === 'Started' || v.event === 'Progress' || v.event === 'Finished')
}

export function createHostUpdater(host: HostMarker, log: (message: string) => void): HostUpdater {
  return {
    version: () => invoke<string>('app_version'),
    check: async (timeoutMs) => {
      const found = await invoke<unknown>('update_check', { timeout_ms: timeoutMs })
      if (found === null) return null
      if (!isHandle(found)) throw new Error('the host answered an unreadable update')
      return found
    },
    downloadAndInstall: async (handle, onEvent) => {
      // The host streams the download's events to the page; the channel tells this download's apart.
      const channel = makeId('upd_')
      const listener = await host.listen('update-download', (raw) => {
        const payload = (raw as { payload?: unknown } | null)?.payload
        if (isDownloadEvent(payload) && payload.channel === channel) onEvent(payload)
      })
      try {
        await invoke('update_download_and_install', { rid: handle.rid, channel })
      } finally {
        host.unlisten(listener)
      }
    },
    close: async (handle) => {
      await invoke('update_close', { rid: handle.rid })
    },
    restart: async () => {
      await invoke('restart')
    },
    log,
  }
}
