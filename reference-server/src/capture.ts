// Phone signature capture: one-time codes that a desktop creates and polls, and the page a phone opens
// (from a QR code) to draw a signature and send it as a PNG. Codes live in memory only: a picture is
// deleted as soon as it has been delivered, and nothing outlives the process.
import { randomBytes, timingSafeEqual } from 'node:crypto'
import { HttpError, type Lang } from './messages.ts'
import { readBody, type Request, type Router } from './http.ts'
import { phonePage } from './capturePage.ts'

export type CaptureOptions = {
  /** How long a code stays valid. */
  ttlMs: number
  /** The largest picture a phone may send. */
  maxPictureBytes: number
  /** The largest width or height of that picture. */
  maxPictureSide: number
  /** Codes held at once (waiting or holding a picture), so that memory stays bounded. */
  maxCodes: number
  /** The address the phone opens, when the server sits behind another (https) address. */
  publicUrl?: string
  now: () => number
}

export const defaultCaptureOptions: CaptureOptions = {
  ttlMs: 10 * 60 * 1000,
  maxPictureBytes: 1024 * 1024,
  maxPictureSide: 4096,
  maxCodes: 256,
  now: () => Date.now(),
}

type Code = {
  id: string
  pollKey: Buffer
  phoneKey: Buffer
  lang: Lang
  expiresAt: number
  picture: Buffer | null
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])

/** 24 random bytes (192 bits) as URL-safe text. */
function token(): string {
  return randomBytes(24).toString('base64url')
}

function sameKey(given: string | null, expected: Buffer): boolean {
  if (!given) return false
  const bytes = Buffer.from(given)
  return bytes.length === expected.length && timingSafeEqual(bytes, expected)
}

/** Width and height of a PNG from its header, or null when the bytes are no PNG. */
export function pngSize(bytes: Buffer): { width: number; height: number } | null {
  if (bytes.length < 33 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE)) return null
  if (bytes.readUInt32BE(8) !== 13 || bytes.toString('latin1', 12, 16) !== 'IHDR') return null
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) }
}

/** The public address of this server: the configured one, or the loopback address the request came to. */
function publicBase(request: Request, configured: string | undefined): string {
  if (configured) return configured.replace(/\/+$/, '')
  const host = String(request.headers.host ?? '')
  if (!/^(127\.0\.0\.1|localhost|\[::1\]):\d{1,5}$/.test(host)) throw new HttpError(400, 'not_found')
  return `http://${host}`
}

export function registerCapture(router: Router, partial: Partial<CaptureOptions> = {}): void {
  const options = { ...defaultCaptureOptions, ...partial }
  const codes = new Map<string, Code>()

  const prune = () => {
    const now = options.now()
    for (const [id, code] of codes) if (code.expiresAt <= now) codes.delete(id)
  }

  /**
   * The desktop's code by id and poll key. Unknown, used, cancelled and lapsed codes, and a wrong key,
   * all answer 410 alike: the desktop then offers a new code instead of asking for this one again
   * (after a restart of this server, for one), and a wrong key learns nothing.
   */
  const desktopCode = (request: Request, id: string): Code => {
    const code = codes.get(id)
    if (!code || !sameKey(request.bearer(), code.pollKey)) throw new HttpError(410, 'capture_gone')
    if (code.expiresAt <= options.now()) {
      codes.delete(id)
      throw new HttpError(410, 'capture_gone')
    }
    return code
  }

  /** The phone's code by its key (from the address's fragment, so it never reaches a log or a referrer). */
  const phoneCode = (request: Request): Code => {
    const given = request.bearer()
    prune()
    for (const code of codes.values()) if (sameKey(given, code.phoneKey)) {
      // A picture already sent waits for the desktop; the phone can't send another.
      if (code.picture) throw new HttpError(410, 'capture_gone')
      return code
    }
    // Used, cancelled and lapsed codes are forgotten, so they answer like unknown ones.
    throw new HttpError(410, 'capture_gone')
  }

  // The phone side (registered first: "phone" would otherwise read as a code id).
  router.add('GET', '/api/capture/phone', (request) => {
    const code = phoneCode(request)
    return { status: 200, body: { lang: code.lang, expires_in: Math.max(0, Math.round((code.expiresAt - options.now()) / 1000)) } }
  })

  router.add('POST', '/api/capture/phone/picture', async (request) => {
    const code = phoneCode(request)
    if (!/^image\/png$/i.test(String(request.headers['content-type'] ?? ''))) throw new HttpError(415, 'capture_not_png')
    const bytes = await readBody(request.raw, options.maxPictureBytes)
    const size = pngSize(bytes)
    if (!size || size.width < 1 || size.height < 1 || size.width > options.maxPictureSide || size.height > options.maxPictureSide) {
      throw new HttpError(400, 'capture_not_png')
    }
    // The code may have lapsed or been cancelled while the body arrived.
    if (codes.get(code.id) !== code || code.expiresAt <= options.now()) throw new HttpError(410, 'capture_gone')
    code.picture = bytes
    return { status: 204 }
  })

  router.add('POST', '/api/capture', async (request) => {
    const body = await request.json()
    const lang: Lang = body.lang === 'en' ? 'en' : 'he'
    prune()
    if (codes.size >= options.maxCodes) throw new HttpError(429, 'capture_too_many')
    const base = publicBase(request, options.publicUrl)
    const [id, pollKey, phoneKey] = [token(), token(), token()]
    codes.set(id, { id, pollKey: Buffer.from(pollKey), phoneKey: Buffer.from(phoneKey), lang, expiresAt: options.now() + options.ttlMs, picture: null })
    return {
      status: 201,
      body: { id, poll_key: pollKey, url: `${base}/capture#${phoneKey}`, expires_in: Math.round(options.ttlMs / 1000) },
    }
  })

  router.add('GET', '/api/capture/:id', (request, params) => {
    const code = desktopCode(request, params.id)
    if (!code.picture) return { status: 200, body: { status: 'waiting' } }
    // Delivered once: the picture and the code are gone from here on.
    const image = 'data:image/png;base64,' + code.picture.toString('base64')
    codes.delete(code.id)
    return { status: 200, body: { status: 'ready', image } }
  })

  router.add('DELETE', '/api/capture/:id', (request, params) => {
    const code = codes.get(params.id)
    if (code && sameKey(request.bearer(), code.pollKey)) codes.delete(code.id)
    return { status: 204 }
  })

  router.add('GET', '/capture', () => ({
    status: 200,
    raw: { type: 'text/html; charset=utf-8', bytes: phonePage.html },
    headers: {
      'Content-Security-Policy': phonePage.csp,
      'Referrer-Policy': 'no-referrer',
      'X-Content-Type-Options': 'nosniff',
      'X-Frame-Options': 'DENY',
    },
  }))
}
