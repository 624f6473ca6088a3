// The phone capture service: where it is, and its three requests (create, poll, cancel), with every
// reply checked before it is used. Requests go through the platform adapter's fetch (on the desktop, the
// host's HTTP service); no sign-in is involved.
import type { Lang } from '../../core/lang'

const BUILT_IN_SERVICE = 'https://updates.nibora.ai'

/** The capture service of this build (VITE_NIBORA_CAPTURE_SERVICE when the interface is built). */
export const CAPTURE_SERVICE = (import.meta.env.VITE_NIBORA_CAPTURE_SERVICE || BUILT_IN_SERVICE).replace(/\/+$/, '')

/** Only when WebDriver or a test drives the interface: a local service in place of the built-in one. */
export const TEST_SERVICE_KEY = 'nibora.test.captureService'

export function captureServiceBase(): string {
  if (typeof window !== 'undefined' && window.__NIBORA_AUTOMATION__) {
    try {
      const local = localStorage.getItem(TEST_SERVICE_KEY)
      if (local && /^http:\/\/(127\.0\.0\.1|localhost):\d+\/*$/.test(local)) return local.replace(/\/+$/, '')
    } catch {
      // The built-in service then.
    }
  }
  return CAPTURE_SERVICE
}

export type CaptureCode = { id: string; pollKey: string; url: string; expiresAt: number }

export type PollAnswer =
  | { kind: 'ready'; image: string }
  | { kind: 'waiting' }
  | { kind: 'expired' }
  /** "ready" with a picture that is no PNG: counted as waiting. */
  | { kind: 'unusable'; reason: string }

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>

/** A request that hangs is given up after this long (a failed request). */
const REQUEST_TIMEOUT_MS = 30_000
const PNG_PREFIX = 'data:image/png;base64,'

const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null

/** The create reply as a capture code; throws when a field is missing or unusable. */
export function readCreateReply(body: unknown, now: number): CaptureCode {
  const reply = record(body)
  const id = reply?.id
  const pollKey = reply?.poll_key
  const url = reply?.url
  const expiresIn = reply?.expires_in
  // The id goes into a path as it is, so it may hold only characters that mean nothing there.
  if (typeof id !== 'string' || !/^[A-Za-z0-9._~-]{1,200}$/.test(id)) throw new Error('capture: the reply has no usable id')
  if (typeof pollKey !== 'string' || pollKey === '' || /[\r\n]/.test(pollKey)) throw new Error('capture: the reply has no usable poll_key')
  if (typeof url !== 'string' || !/^https?:\/\/\S+$/i.test(url) || url.length > 1000) throw new Error('capture: the reply has no usable url')
  if (typeof expiresIn !== 'number' || !Number.isFinite(expiresIn) || expiresIn <= 0) throw new Error('capture: the reply has no usable expires_in')
  return { id, pollKey, url, expiresAt: now + expiresIn * 1000 }
}

/** Whether a base64 text holds a PNG header (signature and IHDR), read from its first bytes only. */
function looksLikePng(base64: string): boolean {
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(base64) || base64.length % 4 !== 0) return false
  let head: string
  try {
    head = atob(base64.slice(0, 24))
  } catch {
    return false
  }
  return head.startsWith('\x89PNG\r\n\x1a\n') && head.slice(12, 16) === 'IHDR'
}

/** A 2xx poll body: the signature, or still waiting (a PNG that isn't one is told apart, to be logged). */
export function readPollBody(body: unknown): PollAnswer {
  const reply = record(body)
  if (reply?.status !== 'ready') return { kind: 'waiting' }
  const image = reply.image
  if (typeof image !== 'string' || !image.startsWith(PNG_PREFIX)) {
    const what = typeof image === 'string' ? image.slice(0, 30).replace(/[;,].*$/, '') : typeof image
    return { kind: 'unusable', reason: `the picture is not a PNG (${what})` }
  }
  if (!looksLikePng(image.slice(PNG_PREFIX.length))) return { kind: 'unusable', reason: 'the picture is not a readable PNG' }
  return { kind: 'ready', image }
}

export async function createCode(fetch: Fetch, base: string, lang: Lang, now: () => number): Promise<CaptureCode> {
  const response = await fetch(base + '/api/capture', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ lang }),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  })
  if (response.status < 200 || response.status > 299) {
    void response.body?.cancel().catch(() => {})
    throw new Error(`capture: HTTP ${response.status}`)
  }
  return readCreateReply(await response.json(), now())
}

export async function pollCode(fetch: Fetch, base: string, code: CaptureCode): Promise<PollAnswer> {
  const response = await fetch(`${base}/api/capture/${code.id}`, {
    headers: { Authorization: 'Bearer ' + code.pollKey },
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  })
  if (response.status === 410) {
    void response.body?.cancel().catch(() => {})
    return { kind: 'expired' }
  }
  if (response.status < 200 || response.status > 299) {
    void response.body?.cancel().catch(() => {})
    throw new Error(`capture poll: HTTP ${response.status}`)
  }
  let body: unknown = null
  try {
    body = await response.json()
  } catch {
    // Any other 2xx answer means the phone hasn't sent yet.
  }
  return readPollBody(body)
}

/** Fire and forget: the reply and any failure are ignored. */
export function cancelCode(fetch: Fetch, base: string, code: CaptureCode): void {
  fetch(`${base}/api/capture/${code.id}`, {
    method: 'DELETE',
    headers: { Authorization: 'Bearer ' + code.pollKey },
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  }).then(
    (response) => void response.body?.cancel().catch(() => {}),
    () => {},
  )
}
