// The cloud API client: every request to the Nibora server goes through here.
import type { Lang } from '../core/lang'

/** The one error of the cloud client; status 0 when no response arrived. */
export class ApiError extends Error {
  readonly status: number
  readonly code: string
  constructor(status: number, code: string, message: string) {
    super(message)
    this.name = 'ApiError'
    this.status = status
    this.code = code
  }
}

export const AUTH_PATHS = ['/auth/login', '/auth/mfa', '/auth/logout', '/auth/providers']
export const isAuthPath = (path: string) => AUTH_PATHS.some((prefix) => path.startsWith(prefix))

export type Query = Record<string, string | number | boolean | null | undefined>

/** "?key=value&…" of the entries that have a value, percent-encoded as UTF-8; "" when none has. */
export function queryString(query?: Query): string {
  if (!query) return ''
  const parts: string[] = []
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === '') continue
    parts.push(encodeURIComponent(key) + '=' + encodeURIComponent(String(value)))
  }
  return parts.length ? '?' + parts.join('&') : ''
}

export type HeaderList = [string, string][]

/** Appends a header, replacing an earlier one of the same name (names compare without case). */
export function putHeader(list: HeaderList, name: string, value: string): void {
  const at = list.findIndex(([existing]) => existing.toLowerCase() === name.toLowerCase())
  if (at >= 0) list.splice(at, 1)
  list.push([name, value])
}

/** The headers of one request, in the order they are sent. */
export function requestHeaders(lang: Lang, token: string | null, own: HeaderList = []): HeaderList {
  const list: HeaderList = []
  putHeader(list, 'Accept', 'application/json')
  putHeader(list, 'Accept-Language', lang)
  putHeader(list, 'X-Nibora', '1')
  putHeader(list, 'X-Nibora-Client', 'desktop')
  if (token !== null) putHeader(list, 'Authorization', 'Bearer ' + token)
  for (const [name, value] of own) putHeader(list, name, value)
  return list
}

export const TIMEOUTS = { json: 60_000, download: 180_000, upload: 300_000 } as const

/** The most a JSON answer may hold; larger answers are refused, not read into memory. */
export const JSON_LIMIT = 32 * 1024 * 1024
/** The most of an error answer that is read to find its code and message. */
export const ERROR_BODY_LIMIT = 1024 * 1024
/** The most a download may hold. */
export const DOWNLOAD_LIMIT = 1024 * 1024 * 1024

// Failures of the answer itself (too large, not JSON): plain errors, which the cloud error text shows
// as the generic message; they pass through the request layer unchanged.
const answerFailures = new WeakSet<Error>()

function answerFailure(message: string): Error {
  const error = new Error(message)
  answerFailures.add(error)
  return error
}

const tooLarge = (limit: number) => answerFailure(`the server's answer is larger than ${limit} bytes`)

/** Reads a body up to `limit` bytes; past that it stops reading and fails. `onChunk` sees each arrival. */
export async function readCapped(response: Response, limit: number, onChunk?: () => void): Promise<Uint8Array> {
  const declared = Number(response.headers.get('content-length'))
  if (Number.isFinite(declared) && declared > limit) {
    void response.body?.cancel().catch(() => {})
    throw tooLarge(limit)
  }
  if (!response.body) return new Uint8Array(await response.arrayBuffer())
  const reader = response.body.getReader()
  const chunks: Uint8Array[] = []
  let total = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    total += value.byteLength
    if (total > limit) {
      void reader.cancel().catch(() => {})
      throw tooLarge(limit)
    }
    chunks.push(value)
    onChunk?.()
  }
  if (chunks.length === 1) return chunks[0]
  const bytes = new Uint8Array(total)
  let at = 0
  for (const chunk of chunks) {
    bytes.set(chunk, at)
    at += chunk.byteLength
  }
  return bytes
}

function parseJson(bytes: Uint8Array): unknown {
  try {
    return JSON.parse(new TextDecoder().decode(bytes))
  } catch {
    throw answerFailure("the server's answer is not JSON")
  }
}

export type Transport = {
  fetch: (input: string, init?: RequestInit) => Promise<Response>
  /** The server address at the moment of a call. */
  server: () => string
  /** The interface language at the moment of a call. */
  lang: () => Lang
}

export type CallOptions = { timeoutMs?: number; signal?: AbortSignal }
export type UploadFile = { bytes: Uint8Array; name: string; type: string }

export type ApiClient = ReturnType<typeof createApiClient>

export function createApiClient(transport: Transport) {
  let token: string | null = null
  let unauthorized: () => void = () => {}

  type Exchange = {
    method: 'GET' | 'POST'
    path: string
    query?: Query
    body?: BodyInit
    own?: HeaderList
    timeoutMs: number
    signal?: AbortSignal
  }

  /**
   * Sends one request and judges its status; `read` takes the body of a successful answer.
   * The whole exchange, body included, is under the time-out, so a server that stalls mid-answer
   * cannot hold a screen forever; `idle` makes the time-out count from the last arrival instead.
   */
  async function exchange<T>(
    request: Exchange,
    read: (response: Response, arrived: () => void) => Promise<T>,
    idle = false,
  ): Promise<T> {
    const url = transport.server() + '/api/v1' + request.path + queryString(request.query)
    const sentToken = token
    const headers = requestHeaders(transport.lang(), sentToken, request.own)
    const controller = new AbortController()
    let timedOut = false
    let timer: ReturnType<typeof setTimeout> | undefined
    const arm = () => {
      clearTimeout(timer)
      timer = setTimeout(() => {
        timedOut = true
        controller.abort()
      }, request.timeoutMs)
    }
    const onCallerAbort = () => controller.abort()
    request.signal?.addEventListener('abort', onCallerAbort)
    arm()
    try {
      const response = await transport.fetch(url, {
        method: request.method,
        headers,
        body: request.body,
        signal: controller.signal,
        redirect: 'follow',
      })
      if (response.status < 200 || response.status > 299) {
        throw await errorOf(response, request.path, sentToken)
      }
      return await read(response, idle ? arm : () => {})
    } catch (error) {
      if (error instanceof ApiError || (error instanceof Error && answerFailures.has(error))) throw error
      if (timedOut) throw new ApiError(0, 'timeout', 'timeout')
      throw new ApiError(0, 'network', 'network')
    } finally {
      clearTimeout(timer)
      request.signal?.removeEventListener('abort', onCallerAbort)
    }
  }

  async function errorOf(response: Response, path: string, sentToken: string | null): Promise<ApiError> {
    let body: unknown = null
    try {
      body = JSON.parse(new TextDecoder().decode(await readCapped(response, ERROR_BODY_LIMIT)))
    } catch {
      body = null
    }
    const fields = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {}
    const code = typeof fields.code === 'string' ? fields.code : 'error'
    const message = typeof fields.message === 'string' ? fields.message : `HTTP ${response.status}`
    // Only a request that carried the token still held signs out: a late answer to an older session does not.
    if (response.status === 401 && sentToken !== null && sentToken === token && !isAuthPath(path)) unauthorized()
    return new ApiError(response.status, code, message)
  }

  const readJson = async (response: Response) =>
    response.status === 204 ? undefined : parseJson(await readCapped(response, JSON_LIMIT))

  return {
    getJson<T = unknown>(path: string, query?: Query, options: CallOptions = {}): Promise<T | undefined> {
      return exchange({ method: 'GET', path, query, timeoutMs: options.timeoutMs ?? TIMEOUTS.json, signal: options.signal }, readJson) as Promise<T | undefined>
    },

    postJson<T = unknown>(path: string, body?: unknown, options: CallOptions = {}): Promise<T | undefined> {
      return exchange(
        {
          method: 'POST',
          path,
          body: JSON.stringify(body ?? {}),
          own: [['Content-Type', 'application/json']],
          timeoutMs: options.timeoutMs ?? TIMEOUTS.json,
          signal: options.signal,
        },
        readJson,
      ) as Promise<T | undefined>
    },

    /** The whole body as bytes, whatever its type; the time-out counts from the last chunk that arrived. */
    download(path: string, query?: Query, options: CallOptions = {}): Promise<Uint8Array> {
      return exchange(
        {
          method: 'GET',
          path,
          query,
          own: [['Accept', 'application/pdf, application/json']],
          timeoutMs: options.timeoutMs ?? TIMEOUTS.download,
          signal: options.signal,
        },
        (response, arrived) => readCapped(response, DOWNLOAD_LIMIT, arrived),
        true,
      )
    },

    /** A multipart form: the file part first, then each non-empty field in the given order. */
    upload<T = unknown>(path: string, file: UploadFile, fields: [string, string][] = [], options: CallOptions = {}): Promise<T> {
      const form = new FormData()
      form.append('file', new File([file.bytes as Uint8Array<ArrayBuffer>], file.name, { type: file.type }))
      for (const [name, value] of fields) if (value !== '') form.append(name, value)
      return exchange(
        { method: 'POST', path, body: form, timeoutMs: options.timeoutMs ?? TIMEOUTS.upload, signal: options.signal },
        async (response) => parseJson(await readCapped(response, JSON_LIMIT)),
      ) as Promise<T>
    },

    setToken(value: string | null): void {
      token = value
    },
    hasToken: () => token !== null,
    setUnauthorizedHandler(handler: () => void): void {
      unauthorized = handler
    },
  }
}
