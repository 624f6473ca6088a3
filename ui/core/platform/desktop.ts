// The adapter inside the desktop host: every call goes over the host's command channel.
import type { DroppedFile, FileDropHandlers, FileType, OpenedFile, PlatformAdapter, SavedFile } from '../platform'
import { pickText } from '../lang'
import { shellTexts } from '../shellTexts'
import { baseName } from '../utils'

/** What the host injects before any page script runs. */
export type HostMarker = {
  kind: 'desktop'
  listen: (event: string, callback: (event: unknown) => void) => Promise<number>
  unlisten: (id: number) => void
  emit: (event: string, payload: unknown) => void
}

type Fetch = (input: string, init?: RequestInit) => Promise<Response>

// The host's log levels on the wire.
export const LogLevel = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const

const CHANNEL = 'ipc://localhost/'

/** One log line from console arguments: errors as "Name: message", texts as they are, the rest as JSON. */
export function formatLogArguments(args: unknown[]): string {
  return args.map(formatLogValue).join(' ')
}

function formatLogValue(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`
  if (typeof value === 'string') return value
  const json = JSON.stringify(value)
  // JSON has no form for undefined, functions and symbols.
  return json === undefined ? String(value) : json
}

/** "function@file:line:column" of the first stack frame outside the forwarding itself. */
function callerLocation(stack: string | undefined, skip: number): string | undefined {
  if (!stack) return undefined
  const frames = stack.split('\n').filter((line) => /:\d+:\d+\)?\s*$/.test(line))
  const frame = frames[skip]
  if (!frame) return undefined
  // Chromium: "    at fn (file:1:2)" or "    at file:1:2"; WebKit: "fn@file:1:2".
  const chromium = /^\s*at (?:(.*?) \()?(.*?):(\d+):(\d+)\)?\s*$/.exec(frame)
  if (chromium) return `${chromium[1] ?? ''}@${chromium[2]}:${chromium[3]}:${chromium[4]}`
  const webkit = /^(.*?)@(.*?):(\d+):(\d+)\s*$/.exec(frame)
  if (webkit) return `${webkit[1]}@${webkit[2]}:${webkit[3]}:${webkit[4]}`
  return undefined
}

export function createDesktopAdapter(host: HostMarker, request: Fetch = (input, init) => globalThis.fetch(input, init)): PlatformAdapter {
  async function call(command: string, init: RequestInit): Promise<Response> {
    const response = await request(CHANNEL + command, { method: 'POST', ...init })
    if (!response.ok) throw new Error(await response.text())
    return response
  }

  async function invoke<T>(command: string, args: object = {}): Promise<T> {
    const response = await call(command, { headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) })
    return (await response.json()) as T
  }

  function sendLog(level: number, message: string, location?: string): void {
    const entry: Record<string, unknown> = { level, message }
    if (location) entry.location = location
    try {
      invoke('log', entry).catch(() => {})
    } catch {
      // Logging never disturbs the caller.
    }
  }

  let forwarding = false
  function init(): void {
    if (forwarding) return
    forwarding = true
    for (const [method, level] of [['warn', LogLevel.warn], ['error', LogLevel.error]] as const) {
      const original = console[method]
      console[method] = (...args: unknown[]) => {
        original.apply(console, args)
        try {
          sendLog(level, formatLogArguments(args), callerLocation(new Error().stack, 1))
        } catch {
          // An argument that cannot be formatted: the console output above already happened.
        }
      }
    }
    window.addEventListener('error', (event) => {
      try {
        const message = event.error instanceof Error ? event.error.message : event.message
        const location = event.filename ? `@${event.filename}:${event.lineno}:${event.colno}` : undefined
        sendLog(LogLevel.error, 'uncaught: ' + message, location)
      } catch {
        // Ignored: forwarding must not fail.
      }
    })
    window.addEventListener('unhandledrejection', (event) => {
      try {
        const reason: unknown = event.reason
        sendLog(LogLevel.error, 'unhandled: ' + formatLogValue(reason), callerLocation(reason instanceof Error ? reason.stack : undefined, 0))
      } catch {
        // Ignored: forwarding must not fail.
      }
    })
  }

  async function readPath(path: string, bookmark?: string | null): Promise<OpenedFile> {
    const response = await call('read_pdf', {
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path, bookmark: bookmark ?? null }),
    })
    return { name: baseName(path), bytes: new Uint8Array(await response.arrayBuffer()), path }
  }

  async function saveFile(bytes: Uint8Array, name: string, type: FileType, currentPath?: string | null): Promise<SavedFile | null> {
    const current = currentPath ?? ''
    const folder = current.slice(0, Math.max(0, current.lastIndexOf('\\'), current.lastIndexOf('/')))
    const separator = current.includes('\\') ? '\\' : '/'
    const chosen = await invoke<string | null>('dialog_save', {
      default_path: folder ? folder + separator + name : name,
      filters: [{ name: type.description, extensions: type.extensions }],
      title: pickText(shellTexts.saveExport),
    })
    if (typeof chosen !== 'string') return null
    // Raw bytes, never a Blob: a Blob body crashes the web view.
    await call('write_file', {
      headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(chosen) },
      body: bytes as Uint8Array<ArrayBuffer>,
    })
    return { name: baseName(chosen), path: chosen }
  }

  // The host takes drops of files itself and offers the files of the last drop by their place in it.
  function onFileDrops(handlers: FileDropHandlers): () => void {
    const ids: number[] = []
    let cancelled = false
    const listen = (event: string, callback: (payload: unknown) => void) =>
      host.listen(event, (e) => callback((e as { payload?: unknown } | null)?.payload)).then(
        (id) => (cancelled ? host.unlisten(id) : ids.push(id)),
        () => {},
      )
    void listen('file-drag', (payload) => handlers.drag((payload as { over?: unknown } | null)?.over === true))
    void listen('files-dropped', (payload) => {
      const drop = payload as { drop?: unknown; files?: unknown } | null
      if (typeof drop?.drop !== 'number' || !Array.isArray(drop.files)) return
      const files: DroppedFile[] = drop.files.map((entry: unknown, index) => {
        const file = (entry ?? {}) as { name?: unknown; type?: unknown }
        return {
          name: typeof file.name === 'string' ? file.name : '',
          type: typeof file.type === 'string' ? file.type : '',
          arrayBuffer: async () => {
            const response = await call('read_dropped_file', {
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify({ drop: drop.drop, index }),
            })
            return response.arrayBuffer()
          },
        }
      })
      handlers.drop(files)
    })
    return () => {
      cancelled = true
      ids.forEach((id) => host.unlisten(id))
    }
  }

  function onOpenFiles(callback: (paths: string[]) => void): () => void {
    const drain = () => {
      invoke<string[] | null>('take_pending_files').then(
        (paths) => {
          if (Array.isArray(paths) && paths.length > 0) callback(paths)
        },
        () => {},
      )
    }
    let cancelled = false
    let listenerId: number | null = null
    host.listen('open-files-pending', drain).then(
      (id) => {
        if (cancelled) host.unlisten(id)
        else listenerId = id
      },
      () => {},
    )
    // Files given at launch, before anyone listened, are already waiting.
    drain()
    return () => {
      cancelled = true
      if (listenerId !== null) host.unlisten(listenerId)
      listenerId = null
    }
  }

  return {
    kind: 'desktop',
    init,
    log: (message) => sendLog(LogLevel.info, message),
    pickPdf: async () => {
      const path = await invoke<string | null>('dialog_open', {
        multiple: false,
        directory: false,
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
        // The system dialog is titled in the interface's language, after the action that opened it.
        title: pickText(shellTexts.openFile),
      })
      return typeof path === 'string' ? readPath(path) : null
    },
    readPath,
    bookmark: async () => null,
    saveFile,
    onOpenFiles,
    onFileDrops,
    reveal: async (path) => {
      await invoke('reveal_file', { path })
    },
    openUrl: async (url) => {
      await invoke('open_url', { url })
    },
    setTitle: (title, display) => {
      document.title = title
      invoke('set_title', { title: display ?? title }).catch(() => {})
    },
    fetch: async () => {
      // Cloud requests must go through the host's HTTP service, which this build does not offer yet.
      throw new Error('HTTP requests through the desktop host are not available in this build')
    },
    secrets: {
      get: async (key) => {
        const value = await invoke<string | null>('secret_get', { key })
        return typeof value === 'string' ? value : null
      },
      set: async (key, value) => {
        await invoke('secret_set', { key, value })
      },
      remove: async (key) => {
        await invoke('secret_delete', { key })
      },
    },
    cloud: true,
    selfUpdates: true,
  }
}
