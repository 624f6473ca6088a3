// The "From phone" tab: a QR code for the phone, three steps, the countdown, and "New code" after a
// lapse or a failure. A new session starts on entering, after "New code" and on a language change.
import './PhoneCapture.css'
import { useEffect, useRef, useState } from 'react'
import QRCode from 'qrcode'
import { useLang, useText, type Bilingual } from '../../core/lang'
import { platform } from '../../core/platform'
import { cleanPhonePicture } from '../raster/pictureToSignature'
import type { SignatureImage } from '../raster/trimToInk'
import { captureServiceBase } from './captureService'
import { countdownText, startCapture, type CaptureDeps, type CapturePhase } from './captureSession'

export const captureTexts = {
  step1: { en: "Scan the code with your phone's camera", he: 'סרקו את הקוד עם המצלמה של הטלפון' },
  step2: { en: 'Sign with your finger and send', he: 'חתמו באצבע ושלחו' },
  step3: { en: 'It appears here, transparent and ready to place', he: 'החתימה תופיע כאן, שקופה ומוכנה להצבה' },
  waiting: { en: 'Waiting for your phone…', he: 'ממתין לחתימה מהטלפון…' },
  note: {
    en: 'The code works once, for 10 minutes. The signature is deleted from the server as soon as it arrives here.',
    he: 'הקוד תקף ל-10 דקות ולשימוש אחד. החתימה נמחקת מהשרת מיד כשהיא מגיעה לכאן.',
  },
  expired: { en: 'The code expired', he: 'הקוד פג תוקף' },
  failed: { en: "Couldn't create a code — check your internet connection", he: 'לא ניתן ליצור קוד כרגע — בדקו את החיבור לאינטרנט' },
  newCode: { en: 'New code', he: 'קוד חדש' },
  qrLabel: { en: 'QR code for your phone', he: 'קוד QR לטלפון' },
} satisfies Record<string, Bilingual>

/** The QR drawing: level M, a quiet zone of one module, dark modules on white. */
export function renderQr(url: string): Promise<string> {
  return QRCode.toString(url, { type: 'svg', errorCorrectionLevel: 'M', margin: 1, color: { dark: '#181c27ff', light: '#ffffffff' } })
}

const defaultDeps = (): CaptureDeps => ({
  fetch: platform.fetch,
  base: captureServiceBase(),
  now: Date.now,
  renderQr,
  clean: cleanPhonePicture,
})

export type PhoneCaptureProps = {
  onReceived: (image: SignatureImage) => void
  /** Tests replace the service's surroundings. */
  deps?: () => CaptureDeps
}

export function PhoneCapture({ onReceived, deps = defaultDeps }: PhoneCaptureProps) {
  const t = useText()
  const lang = useLang((s) => s.lang)
  const [state, setState] = useState<CapturePhase>({ phase: 'starting' })
  const [restarts, setRestarts] = useState(0)
  // The dialog's handler of the moment (it reads the kind and name chosen while waiting); a new
  // handler must not start a new code.
  const received = useRef(onReceived)
  received.current = onReceived

  useEffect(() => {
    const session = startCapture(lang, deps(), { onPhase: setState, onReceived: (image) => received.current(image) })
    return session.leave
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lang, restarts])

  return (
    <div className="phone-capture" data-phase={state.phase}>
      {state.phase === 'starting' ? (
        <div className="phone-capture-center">
          <span className="spinner" aria-hidden="true" />
        </div>
      ) : state.phase === 'waiting' ? (
        <Waiting expiresAt={state.code.expiresAt} qr={state.qr} />
      ) : (
        <div className="phone-capture-center" role="alert">
          <p className="phone-capture-problem">{t(state.phase === 'expired' ? captureTexts.expired : captureTexts.failed)}</p>
          <button type="button" className="btn btn-primary" onClick={() => setRestarts((n) => n + 1)}>
            {t(captureTexts.newCode)}
          </button>
        </div>
      )}
    </div>
  )
}

function Waiting({ expiresAt, qr }: { expiresAt: number; qr: string }) {
  const t = useText()
  const [now, setNow] = useState(Date.now)
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000)
    return () => clearInterval(timer)
  }, [])
  return (
    <div className="phone-capture-waiting">
      <div className="phone-capture-body">
        {/* The SVG is the encoder's own drawing of modules; it holds no text from outside. */}
        <div className="phone-capture-qr" role="img" aria-label={t(captureTexts.qrLabel)} dangerouslySetInnerHTML={{ __html: qr }} />
        <ol className="phone-capture-steps">
          {[captureTexts.step1, captureTexts.step2, captureTexts.step3].map((step, index) => (
            <li key={index}>
              <span className="phone-capture-step-number" aria-hidden="true">{index + 1}</span>
              <span>{t(step)}</span>
            </li>
          ))}
        </ol>
      </div>
      <p className="phone-capture-status" role="status">
        <span className="spinner phone-capture-spinner" aria-hidden="true" />
        <span>{t(captureTexts.waiting)}</span>
        <span className="phone-capture-countdown" dir="ltr">{countdownText(expiresAt, now)}</span>
      </p>
      <p className="phone-capture-note">{t(captureTexts.note)}</p>
    </div>
  )
}
