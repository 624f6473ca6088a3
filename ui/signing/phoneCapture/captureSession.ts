// One capture session, from asking for a code to handing over the signature: create, then poll every
// 2000 ms after the previous poll finished (never two at once), until the signature arrives or the code
// lapses. `leave` ends it: timers stop, late replies are dropped, a code still held is cancelled once.
import type { Lang } from '../../core/lang'
import type { SignatureImage } from '../raster/trimToInk'
import { cancelCode, createCode, pollCode, type CaptureCode, type Fetch } from './captureService'

export const POLL_INTERVAL_MS = 2000

export type CapturePhase =
  | { phase: 'starting' }
  | { phase: 'waiting'; code: CaptureCode; qr: string }
  | { phase: 'expired' }
  | { phase: 'failed' }

export type CaptureDeps = {
  fetch: Fetch
  base: string
  now: () => number
  /** The QR drawing (SVG text) of the phone's address. */
  renderQr: (url: string) => Promise<string>
  /** Phone picture clean-up: the received PNG as a signature image. */
  clean: (dataUrl: string) => Promise<SignatureImage>
}

export type CaptureHandlers = {
  onPhase: (phase: CapturePhase) => void
  /** Called at most once per session. */
  onReceived: (image: SignatureImage) => void
}

export function startCapture(lang: Lang, deps: CaptureDeps, handlers: CaptureHandlers): { leave: () => void } {
  let alive = true
  let held: CaptureCode | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let badPictureLogged = false

  const schedule = () => {
    if (alive) timer = setTimeout(() => void pollOnce(), POLL_INTERVAL_MS)
  }

  /** A picture that can't be used counts as waiting; one warning per session is enough. */
  const unusable = (reason: unknown) => {
    if (!badPictureLogged) console.warn('phone signature:', reason)
    badPictureLogged = true
    schedule()
  }

  const pollOnce = async () => {
    timer = null
    const code = held
    if (!alive || !code) return
    let answer
    try {
      answer = await pollCode(deps.fetch, deps.base, code)
    } catch (error) {
      if (!alive) return
      console.warn('phone signature:', error)
      schedule()
      return
    }
    if (!alive) return
    if (answer.kind === 'ready') {
      let image: SignatureImage
      try {
        image = await deps.clean(answer.image)
      } catch (error) {
        if (alive) unusable(error)
        return
      }
      if (!alive) return
      // Delivered: the service has deleted it, so there is nothing left to cancel.
      held = null
      alive = false
      handlers.onReceived(image)
      return
    }
    if (answer.kind === 'expired' || deps.now() >= code.expiresAt) {
      held = null
      handlers.onPhase({ phase: 'expired' })
      return
    }
    if (answer.kind === 'unusable') unusable(answer.reason)
    else schedule()
  }

  const begin = async () => {
    handlers.onPhase({ phase: 'starting' })
    let code: CaptureCode | null = null
    try {
      code = await createCode(deps.fetch, deps.base, lang, deps.now)
      const qr = await deps.renderQr(code.url)
      if (!alive) {
        cancelCode(deps.fetch, deps.base, code)
        return
      }
      held = code
      handlers.onPhase({ phase: 'waiting', code, qr })
      schedule()
    } catch (error) {
      console.warn('phone signature:', error)
      // A code that was made but can't be shown is of no use to anyone.
      if (code) cancelCode(deps.fetch, deps.base, code)
      if (alive) handlers.onPhase({ phase: 'failed' })
    }
  }

  // Begun a moment later, so a view that is set up and at once taken down again (as React's strict
  // mode does in development) asks for no code at all.
  let beginning: ReturnType<typeof setTimeout> | null = setTimeout(() => {
    beginning = null
    void begin()
  }, 0)
  return {
    leave: () => {
      if (!alive) return
      alive = false
      if (beginning !== null) clearTimeout(beginning)
      if (timer !== null) clearTimeout(timer)
      timer = null
      if (held) cancelCode(deps.fetch, deps.base, held)
      held = null
    },
  }
}

/** What the countdown shows: whole minutes, ":" and two-digit seconds, never below 0:00. */
export function countdownText(expiresAt: number, now: number): string {
  const remaining = Math.max(0, Math.round((expiresAt - now) / 1000))
  return `${Math.floor(remaining / 60)}:${String(remaining % 60).padStart(2, '0')}`
}
