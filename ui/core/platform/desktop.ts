// The adapter inside the desktop host: every call goes over the host's command channel.
import type { AppendedCopy, DroppedFile, FileDropHandlers, FileType, OpenedFile, PlatformAdapter, PrintJob, SavedFile } from '../platform'
import { FileTooLargeError } from '../fileLimits'
import { pickText } from '../lang'
import { shellTexts } from '../shellTexts'
import { baseName, joinBytes } from '../utils'

/** What the host injects before any page script runs. */
export type HostMarker = {
  kind: 'desktop'
  listen: (event: string, callback: (event: unknown) => void) => Promise<number>
  unlisten: (id: number) => void
  emit: (event: string, payload: unknown) => void
}

type Fetch = (input: string, init?: RequestInit) => Promise<Response>

/**
 * What the host's web-process extension gives the app's main frame: document bytes through file
 * descriptors, outside the page's loader. Same arguments, answers and failure texts as `read_pdf`
 * and `write_file`; a failure rejects with the status and text the command channel would answer.
 */
export type HostFiles = {
  /** The file's bytes, and a promise of their SHA-256 (hexadecimal; null when it cannot vouch for the file). */
  readPdf: (args: string) => Promise<{ bytes: ArrayBuffer; sha256?: unknown }>
  /** Resolves with the size and SHA-256 (hexadecimal) of what was written. */
  writeFile: (xPath: string, bytes: Uint8Array | ArrayBuffer) => Promise<{ size: number; sha256?: string }>
}

/** The file channel when the host offers it to this page. */
export function hostFiles(): HostFiles | null {
  const files = (globalThis as { __NIBORA_FILES__?: Partial<HostFiles> }).__NIBORA_FILES__
  return files && typeof files.readPdf === 'function' && typeof files.writeFile === 'function' ? (files as HostFiles) : null
}

/** A failure of the file channel as the error the command channel's answer would have become. */
function fileChannelError(reason: unknown): Error {
  const { status, message } = (reason ?? {}) as { status?: unknown; message?: unknown }
  const text = typeof message === 'string' ? message : String(reason)
  return status === 413 ? new FileTooLargeError(text) : new Error(text)
}

// The host's log levels on the wire.
export const LogLevel = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const

const CHANNEL = 'ipc://localhost/'
const CANCELLED = 'Request cancelled'

/** The head of an answer as the host's HTTP service reports it. */
type HostResponseHead = {
  status: number
  status_text: string
  url: string
  redirected: boolean
  headers: [string, string][]
  /** The most body bytes one answer of the host carries. */
  window: number
}

/** Answers without a body, whatever the server sent. */
export function nullBodyStatus(status: number): boolean {
  return status === 101 || status === 103 || status === 204 || status === 205 || status === 304
}

function cancelledError(): DOMException {
  return new DOMException(CANCELLED, 'AbortError')
}

/**
 * A request body as bytes with its own content type. Form data is written here: WebKit cannot read
 * the file parts of a FormData body back out of a Response.
 */
export async function encodeBody(body: BodyInit): Promise<{ bytes: Uint8Array<ArrayBuffer>; type: string | null }> {
  if (body instanceof FormData) return encodeMultipart(body)
  if (body instanceof Blob) return { bytes: new Uint8Array(await body.arrayBuffer()), type: body.type || null }
  // Text, bytes, search parameters and streams, each with the type a browser gives it.
  const packed = new Response(body)
  return { bytes: new Uint8Array(await packed.arrayBuffer()), type: packed.headers.get('content-type') }
}

async function encodeMultipart(form: FormData): Promise<{ bytes: Uint8Array<ArrayBuffer>; type: string }> {
  const boundary = '----NiboraFormBoundary' + crypto.randomUUID().replaceAll('-', '')
  const encoder = new TextEncoder()
  // Names are escaped as HTML forms do; text values get CRLF line breaks.
  const escape = (name: string) => name.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22')
  const parts: Uint8Array[] = []
  for (const [name, value] of form.entries()) {
    let header = `--${boundary}\r\nContent-Disposition: form-data; name="${escape(name)}"`
    if (typeof value === 'string') {
      parts.push(encoder.encode(`${header}\r\n\r\n${value.replace(/\r\n|\r|\n/g, '\r\n')}\r\n`))
    } else {
      header += `; filename="${escape(value.name)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`
      parts.push(encoder.encode(header), new Uint8Array(await value.arrayBuffer()), encoder.encode('\r\n'))
    }
  }
  parts.push(encoder.encode(`--${boundary}--\r\n`))
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const part of parts) {
    bytes.set(part, at)
    at += part.length
  }
  return { bytes, type: `multipart/form-data; boundary=${boundary}` }
}

/** The caller's headers as name/value pairs in the order given; a later value of a name replaces an earlier one. */
export function orderedHeaders(init: HeadersInit | undefined): [string, string][] {
  const pairs: [string, string][] = []
  const given: Iterable<[string, string]> =
    init === undefined ? [] : init instanceof Headers ? init : Array.isArray(init) ? (init as [string, string][]) : Object.entries(init)
  for (const [name, value] of given) {
    const at = pairs.findIndex(([known]) => known.toLowerCase() === name.toLowerCase())
    if (at >= 0) pairs[at] = [name, value]
    else pairs.push([name, value])
  }
  return pairs
}

/** A standard Response with the host's status, headers and final address. */
function makeResponse(body: ReadableStream<Uint8Array> | null, head: HostResponseHead): Response {
  const headers = new Headers()
  for (const [name, value] of head.headers) {
    try {
      headers.append(name, value)
    } catch {
      // A header the page cannot hold is left out, as a browser would.
    }
  }
  // The Response constructor only takes statuses 200 to 599; 101 and 103 keep their number all the same.
  const constructible = head.status >= 200 && head.status <= 599
  const statusText = /^[\t\x20-\x7e\x80-\xff]*$/.test(head.status_text) ? head.status_text : ''
  const response = new Response(body, { status: constructible ? head.status : 200, statusText, headers })
  if (!constructible) {
    Object.defineProperty(response, 'status', { value: head.status })
    Object.defineProperty(response, 'ok', { value: false })
  }
  Object.defineProperty(response, 'url', { value: head.url })
  Object.defineProperty(response, 'redirected', { value: head.redirected })
  return response
}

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

const isDigest = (value: unknown): value is string => typeof value === 'string' && /^[0-9a-f]{64}$/.test(value)

/** SHA-256 of the bytes as 64 lower-case hexadecimal digits. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>))
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('')
}

export function createDesktopAdapter(
  host: HostMarker,
  request: Fetch = (input, init) => globalThis.fetch(input, init),
  files: HostFiles | null = hostFiles(),
): PlatformAdapter {
  async function call(command: string, init: RequestInit): Promise<Response> {
    const response = await request(CHANNEL + command, { method: 'POST', ...init })
    // The host answers a file too large to open with its own status.
    if (response.status === 413) throw new FileTooLargeError(await response.text())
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
    if (files) {
      const read = await files.readPdf(JSON.stringify({ path, bookmark: bookmark ?? null })).catch((reason: unknown) => {
        throw fileChannelError(reason)
      })
      const digest = Promise.resolve(read.sha256).then(
        (sha256) => (isDigest(sha256) ? sha256 : undefined),
        () => undefined,
      )
      return { name: baseName(path), bytes: new Uint8Array(read.bytes), path, digest }
    }
    const response = await call('read_pdf', {
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path, bookmark: bookmark ?? null }),
    })
    return { name: baseName(path), bytes: new Uint8Array(await response.arrayBuffer()), path }
  }

  /** The saved file, with the digest the host answered when it describes exactly `length` bytes. */
  function savedFile(path: string, answer: unknown, length: number): SavedFile {
    const { size, sha256 } = (answer ?? {}) as { size?: unknown; sha256?: unknown }
    return { name: baseName(path), path, ...(size === length && isDigest(sha256) ? { sha256 } : {}) }
  }

  /**
   * Writes the file `copy.base` names followed by the update: the host copies the original on the
   * disk and checks it is still what was read. Null when it changed: the caller sends it all.
   */
  async function writeUpdate(path: string, copy: AppendedCopy, digest: Promise<string>): Promise<SavedFile | null> {
    const response = await request(CHANNEL + 'write_file_update', {
      method: 'POST',
      headers: {
        'content-type': 'application/octet-stream',
        'x-path': encodeURIComponent(path),
        'x-base-path': encodeURIComponent(copy.base.path),
        'x-base-size': String(copy.base.length),
        'x-base-sha256': await digest,
      },
      // Raw bytes, never a Blob: a Blob body crashes the web view.
      body: copy.update as Uint8Array<ArrayBuffer>,
    })
    if (response.ok) return savedFile(path, await response.json().catch(() => null), copy.base.length + copy.update.length)
    const text = await response.text()
    if (response.status !== 409) throw new Error(text)
    console.warn(`save: ${text}; the whole file is written instead`)
    return null
  }

  async function saveFile(content: Uint8Array | AppendedCopy, name: string, type: FileType, currentPath?: string | null): Promise<SavedFile | null> {
    // Only the update travels. The original's digest came with the file from the host; without it
    // the page takes it while the user chooses a place.
    const copy = content instanceof Uint8Array ? null : content
    const update = copy && copy.base.length > 0 && copy.base.length === copy.source.length && copy.update.length > 0 ? copy : null
    const digest = update ? (update.base.sha256 ? Promise.resolve(update.base.sha256) : sha256Hex(update.source)) : null
    digest?.catch(() => {})
    const current = currentPath ?? ''
    const folder = current.slice(0, Math.max(0, current.lastIndexOf('\\'), current.lastIndexOf('/')))
    const separator = current.includes('\\') ? '\\' : '/'
    const chosen = await invoke<string | null>('dialog_save', {
      default_path: folder ? folder + separator + name : name,
      filters: [{ name: type.description, extensions: type.extensions }],
      title: pickText(shellTexts.saveExport),
    })
    if (typeof chosen !== 'string') return null
    if (update && digest) {
      const saved = await writeUpdate(chosen, update, digest)
      if (saved) return saved
    }
    // Written whole; an appended copy is joined only on this fallback.
    const bytes = copy ? joinBytes(copy.source, copy.update) : (content as Uint8Array)
    if (files) {
      const answer = await files.writeFile(encodeURIComponent(chosen), bytes).catch((reason: unknown) => {
        throw fileChannelError(reason)
      })
      return savedFile(chosen, answer, bytes.length)
    }
    // Raw bytes, never a Blob: a Blob body crashes the web view. The command answers null, so the
    // next update of this copy takes its digest in the page.
    await call('write_file', {
      headers: { 'content-type': 'application/octet-stream', 'x-path': encodeURIComponent(chosen) },
      body: bytes as Uint8Array<ArrayBuffer>,
    })
    return { name: baseName(chosen), path: chosen }
  }

  /**
   * A request carried out by the host's HTTP service, outside the web view's origin rules. Resolves
   * once the answer's head has arrived, with a standard Response whose body streams as the host
   * receives it; the signal aborts the request or the body with "Request cancelled".
   */
  async function hostFetch(input: string | URL | Request, init: RequestInit = {}): Promise<Response> {
    const source = input instanceof Request ? input : null
    const url = source ? source.url : String(input)
    const method = init.method ?? source?.method ?? 'GET'
    const signal = init.signal ?? source?.signal ?? null
    // Headers go out in the caller's order (a Headers object would sort them by name).
    const headers = orderedHeaders(init.headers ?? source?.headers)
    let body: Uint8Array<ArrayBuffer> | null = null
    const given = init.body !== undefined ? init.body : source?.body
    if (given != null) {
      const packed = await encodeBody(given)
      body = packed.bytes
      if (packed.type && !headers.some(([name]) => name.toLowerCase() === 'content-type')) headers.push(['Content-Type', packed.type])
    }
    if (signal?.aborted) throw cancelledError()

    const id = crypto.randomUUID()
    const channel = new AbortController()
    let streamController: ReadableStreamDefaultController<Uint8Array> | null = null
    const onAbort = () => {
      channel.abort()
      invoke('http_abort', { id }).catch(() => {})
      try {
        streamController?.error(cancelledError())
      } catch {
        // The body had already ended.
      }
    }
    signal?.addEventListener('abort', onAbort, { once: true })
    const done = () => signal?.removeEventListener('abort', onAbort)

    let answer: Response
    try {
      const meta = { id, method, url, headers, has_body: body !== null && body.byteLength > 0 }
      answer = await request(CHANNEL + 'http_fetch', {
        method: 'POST',
        headers: { 'content-type': 'application/octet-stream', 'x-request': encodeURIComponent(JSON.stringify(meta)) },
        // Raw bytes, never a Blob: a Blob body crashes the web view.
        body: body && body.byteLength > 0 ? body : new Uint8Array(0),
        signal: channel.signal,
      })
    } catch (error) {
      done()
      if (signal?.aborted) throw cancelledError()
      throw new TypeError(error instanceof Error ? error.message : String(error))
    }
    if (!answer.ok) {
      done()
      const text = await answer.text()
      if (signal?.aborted || text === CANCELLED) throw cancelledError()
      throw new TypeError(text)
    }
    const head = JSON.parse(answer.headers.get('x-response') ?? 'null') as HostResponseHead
    let stream: ReadableStream<Uint8Array> | null = null
    if (nullBodyStatus(head.status) || !answer.body) {
      done()
      answer.body?.cancel().catch(() => {})
      invoke('http_abort', { id }).catch(() => {}) // nothing more to read: the host lets the request go
    } else {
      // The body comes in windows of at most head.window bytes, each asked for when the caller reads
      // on, so a slow reader holds back the host's transfer.
      let reader: ReadableStreamDefaultReader<Uint8Array> | null = answer.body.getReader()
      let windowBytes = 0
      const fail = async (controller: ReadableStreamDefaultController<Uint8Array>, error: unknown) => {
        done()
        if (signal?.aborted) return controller.error(cancelledError())
        // The host knows why the body broke off.
        const reason = await call('http_read', { headers: { 'content-type': 'application/json' }, body: JSON.stringify({ id }) }).then(
          (r) => (r.body?.cancel(), error instanceof Error ? error.message : String(error)),
          (e: unknown) => (e instanceof Error ? e.message : String(e)),
        )
        controller.error(reason === CANCELLED ? cancelledError() : new TypeError(reason))
      }
      stream = new ReadableStream<Uint8Array>(
        {
          start(controller) {
            streamController = controller
          },
          async pull(controller) {
            for (;;) {
              try {
                if (!reader) {
                  const next = await call('http_read', {
                    headers: { 'content-type': 'application/json' },
                    body: JSON.stringify({ id }),
                    signal: channel.signal,
                  })
                  reader = next.body!.getReader()
                  windowBytes = 0
                }
                const { done: windowDone, value } = await reader.read()
                if (!windowDone) {
                  windowBytes += value.length
                  controller.enqueue(value)
                  return
                }
                reader = null
                if (windowBytes < head.window) {
                  done()
                  controller.close()
                  return
                }
              } catch (error) {
                reader = null
                if (signal?.aborted) {
                  done()
                  return controller.error(cancelledError())
                }
                if (error instanceof Error && error.message === CANCELLED) {
                  done()
                  return controller.error(cancelledError())
                }
                return fail(controller, error)
              }
            }
          },
          cancel() {
            done()
            reader?.cancel().catch(() => {})
            invoke('http_abort', { id }).catch(() => {})
          },
        },
        { highWaterMark: 0 },
      )
    }
    return makeResponse(stream, head)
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

  // Print jobs are numbered here, so that the host's page requests can be told apart from the first one on.
  let printJobs = 0

  /**
   * The host runs the print dialog and asks for each page's picture as it prints; the job ends with
   * the host's `print-finished`. A page that cannot be drawn stops the job and fails it.
   */
  function print({ title, pages, render }: PrintJob): Promise<'printed' | 'cancelled'> {
    const job = ++printJobs
    return new Promise((resolve, reject) => {
      const listeners: number[] = []
      let failure: unknown = null
      let ended = false
      const end = (settle: () => void) => {
        if (ended) return
        ended = true
        listeners.forEach((id) => host.unlisten(id))
        settle()
      }
      const onWanted = async (event: unknown) => {
        const wanted = (event as { payload?: { job?: unknown; page?: unknown; ppi?: unknown } })?.payload
        if (!wanted || wanted.job !== job || typeof wanted.page !== 'number' || failure) return
        try {
          const picture = await render(wanted.page, typeof wanted.ppi === 'number' ? wanted.ppi : 300, 'image/png')
          await call('print_page', {
            headers: { 'content-type': 'image/png', 'x-job': String(job), 'x-page': String(wanted.page) },
            body: picture as Uint8Array<ArrayBuffer>,
          })
        } catch (error) {
          failure = error
          invoke('print_cancel', { job }).catch(() => {})
        }
      }
      const onFinished = (event: unknown) => {
        const done = (event as { payload?: { job?: unknown; outcome?: unknown; error?: unknown } })?.payload
        if (!done || done.job !== job) return
        if (failure) end(() => reject(failure))
        else if (done.outcome === 'failed') end(() => reject(new Error(typeof done.error === 'string' ? done.error : 'printing failed')))
        else end(() => resolve(done.outcome === 'printed' ? 'printed' : 'cancelled'))
      }
      Promise.all([host.listen('print-page-wanted', (e) => void onWanted(e)), host.listen('print-finished', onFinished)])
        .then((ids) => {
          listeners.push(...ids)
          if (ended) ids.forEach((id) => host.unlisten(id))
          return invoke('print_start', { job, title, pages: pages.map(({ width, height }) => ({ width, height })) })
        })
        .catch((error) => end(() => reject(error)))
    })
  }

  return {
    kind: 'desktop',
    print,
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
    recentCopy: {
      read: async () => {
        const list = await invoke<string | null>('recent_read')
        return typeof list === 'string' ? list : null
      },
      write: async (list) => {
        await invoke('recent_write', { list })
      },
    },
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
    fetch: (input, init) => hostFetch(input, init),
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
