// The page a phone opens from the QR code: a pad to sign with a finger, Clear and Send. The code's key
// is in the address's fragment, which a browser never sends to a server or in a referrer; the page
// sends it as a bearer credential. Script and style are inline, allowed by their hashes only.
import { createHash } from 'node:crypto'

const style = `
*{box-sizing:border-box}
html,body{margin:0;height:100%}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans Hebrew",Arial,sans-serif;color:#181c27;background:#f7f8fa;
  display:flex;flex-direction:column;min-height:100dvh;-webkit-text-size-adjust:100%}
header{display:flex;align-items:center;gap:12px;padding:14px 16px 6px}
h1{font-size:1.15rem;margin:0;flex:1}
.mark{width:28px;height:28px;border-radius:8px;background:#1f3fd1;color:#fff;display:grid;place-items:center;font-weight:700}
main{flex:1;display:flex;flex-direction:column;gap:12px;padding:8px 16px calc(16px + env(safe-area-inset-bottom))}
.drawing{flex:1;display:flex;flex-direction:column;gap:12px}
.hint{margin:0;color:#4a5163;font-size:.95rem}
.pad{position:relative;flex:1;min-height:220px;max-height:70dvh;background:#fff;border:1.5px dashed #b9bfcc;border-radius:14px;touch-action:none;overflow:hidden}
.pad canvas{position:absolute;inset:0;width:100%;height:100%;touch-action:none;cursor:crosshair}
.pad .line{position:absolute;left:24px;right:24px;bottom:28%;border-top:1.5px solid #dfe3ea;pointer-events:none}
.row{display:flex;gap:10px}
button{font:inherit;font-size:1rem;border-radius:12px;padding:14px 18px;border:1px solid #c9cfdb;background:#fff;color:#181c27;min-height:48px}
button.primary{flex:1;background:#1f3fd1;border-color:#1f3fd1;color:#fff;font-weight:600}
button:disabled{opacity:.45}
button.link{border:none;background:none;color:#1f3fd1;padding:6px 4px;min-height:0}
.message{margin:auto 0;text-align:center;padding:24px 8px;font-size:1.05rem;line-height:1.5}
.message.ok{color:#12704a}
.error{color:#b42318;margin:0;font-size:.95rem}
[hidden]{display:none!important}
`

const script = `
(() => {
  const texts = {
    en: { title: 'Sign for Nibora', hint: 'Sign with your finger in the box', clear: 'Clear', send: 'Send', sending: 'Sending…',
      sent: 'Sent — it appears on your computer in a moment. You can close this page.',
      gone: 'This code has expired or was already used. Make a new one on your computer.',
      invalid: 'This address is not complete. Scan the code on your computer again.',
      failed: "Couldn't send. Check the connection and try again.",
      unreachable: "Couldn't reach the server. Check the connection and try again.", retry: 'Try again',
      other: 'עברית', loading: 'Loading…' },
    he: { title: 'חתימה עבור Nibora', hint: 'חתמו באצבע בתוך המסגרת', clear: 'ניקוי', send: 'שליחה', sending: 'שולח…',
      sent: 'נשלח — החתימה תופיע במחשב בעוד רגע. אפשר לסגור את הדף.',
      gone: 'הקוד פג תוקף או שכבר נעשה בו שימוש. צרו קוד חדש במחשב.',
      invalid: 'הכתובת אינה שלמה. סרקו שוב את הקוד שבמחשב.',
      failed: 'השליחה נכשלה. בדקו את החיבור ונסו שוב.',
      unreachable: 'לא ניתן להגיע לשרת. בדקו את החיבור ונסו שוב.', retry: 'נסו שוב',
      other: 'English', loading: 'טוען…' },
  }
  const $ = (id) => document.getElementById(id)
  const key = location.hash.slice(1)
  let lang = /^he\\b/i.test(navigator.language) ? 'he' : 'en'
  let state = 'loading'
  const strokes = []
  let current = null

  function render() {
    const t = texts[lang]
    document.documentElement.lang = lang
    document.documentElement.dir = lang === 'he' ? 'rtl' : 'ltr'
    document.title = t.title
    $('title').textContent = t.title
    $('hint').textContent = t.hint
    $('clear').textContent = t.clear
    $('send').textContent = state === 'sending' ? t.sending : t.send
    $('retry').textContent = t.retry
    $('lang').textContent = t.other
    const drawing = state === 'drawing' || state === 'sending' || state === 'send-failed'
    $('drawing').hidden = !drawing
    $('send').disabled = state === 'sending' || strokes.length === 0
    $('clear').disabled = state === 'sending' || strokes.length === 0
    $('error').hidden = state !== 'send-failed'
    $('error').textContent = t.failed
    const message = { loading: t.loading, sent: t.sent, gone: t.gone, invalid: t.invalid, unreachable: t.unreachable }[state]
    $('message').hidden = !message
    $('message').textContent = message || ''
    $('message').className = 'message' + (state === 'sent' ? ' ok' : '')
    $('retry').hidden = state !== 'unreachable'
    if (drawing) fit()
  }

  // The pad keeps its strokes in CSS pixels and redraws them when its size changes (a turned phone).
  const canvas = $('pad')
  const context = canvas.getContext('2d')
  function fit() {
    const box = canvas.getBoundingClientRect()
    const scale = Math.min(window.devicePixelRatio || 1, 3)
    const width = Math.max(1, Math.round(box.width * scale))
    const height = Math.max(1, Math.round(box.height * scale))
    if (canvas.width === width && canvas.height === height) return
    canvas.width = width
    canvas.height = height
    context.setTransform(scale, 0, 0, scale, 0, 0)
    redraw()
  }
  function drawStroke(points) {
    context.strokeStyle = '#1b2b6b'
    context.fillStyle = '#1b2b6b'
    context.lineWidth = 3
    context.lineCap = 'round'
    context.lineJoin = 'round'
    if (points.length === 1) {
      context.beginPath()
      context.arc(points[0].x, points[0].y, 1.8, 0, Math.PI * 2)
      context.fill()
      return
    }
    context.beginPath()
    context.moveTo(points[0].x, points[0].y)
    for (let i = 1; i < points.length - 1; i++) {
      const mid = { x: (points[i].x + points[i + 1].x) / 2, y: (points[i].y + points[i + 1].y) / 2 }
      context.quadraticCurveTo(points[i].x, points[i].y, mid.x, mid.y)
    }
    const last = points[points.length - 1]
    context.lineTo(last.x, last.y)
    context.stroke()
  }
  function redraw() {
    context.clearRect(0, 0, canvas.width, canvas.height)
    for (const points of strokes) drawStroke(points)
  }
  function at(event) {
    const box = canvas.getBoundingClientRect()
    return { x: event.clientX - box.left, y: event.clientY - box.top }
  }
  canvas.addEventListener('pointerdown', (event) => {
    if (state !== 'drawing' && state !== 'send-failed') return
    if (current) return
    event.preventDefault()
    canvas.setPointerCapture(event.pointerId)
    current = { id: event.pointerId, points: [at(event)] }
    strokes.push(current.points)
    redraw()
    render()
  })
  canvas.addEventListener('pointermove', (event) => {
    if (!current || event.pointerId !== current.id) return
    event.preventDefault()
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event]
    for (const one of events.length ? events : [event]) current.points.push(at(one))
    redraw()
  })
  const end = (event) => {
    if (!current || event.pointerId !== current.id) return
    current = null
  }
  canvas.addEventListener('pointerup', end)
  canvas.addEventListener('pointercancel', end)
  window.addEventListener('resize', () => { if (!$('drawing').hidden) fit() })

  $('clear').addEventListener('click', () => { strokes.length = 0; current = null; redraw(); render() })
  $('lang').addEventListener('click', () => { lang = lang === 'he' ? 'en' : 'he'; render() })
  $('retry').addEventListener('click', () => { state = 'loading'; render(); start() })
  $('send').addEventListener('click', () => {
    if (strokes.length === 0 || state === 'sending') return
    state = 'sending'
    render()
    send()
  })

  // Encoded at once rather than with toBlob, which a browser may put off until it is idle: seconds
  // on a busy phone, with the page saying "Sending…" all along.
  async function send() {
    try {
      const encoded = atob(canvas.toDataURL('image/png').split(',')[1])
      const body = new Uint8Array(encoded.length)
      for (let i = 0; i < encoded.length; i++) body[i] = encoded.charCodeAt(i)
      const answer = await fetch('/api/capture/phone/picture', {
        method: 'POST', headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'image/png' }, body })
      state = answer.ok ? 'sent' : answer.status === 410 || answer.status === 404 ? 'gone' : 'send-failed'
    } catch {
      state = 'send-failed'
    }
    render()
  }

  async function start() {
    if (!/^[A-Za-z0-9_-]{20,200}$/.test(key)) { state = 'invalid'; render(); return }
    try {
      const answer = await fetch('/api/capture/phone', { headers: { Authorization: 'Bearer ' + key } })
      if (answer.ok) {
        const body = await answer.json()
        if (body.lang === 'he' || body.lang === 'en') lang = body.lang
        state = 'drawing'
      } else {
        state = answer.status === 410 || answer.status === 404 ? 'gone' : 'unreachable'
      }
    } catch {
      state = 'unreachable'
    }
    render()
  }
  render()
  start()
})()
`

const body = `<header><span class="mark" aria-hidden="true">N</span><h1 id="title"></h1><button type="button" class="link" id="lang"></button></header>
<main>
  <p class="message" id="message" role="status" aria-live="polite"></p>
  <button type="button" id="retry" hidden></button>
  <div id="drawing" class="drawing" hidden>
    <p class="hint" id="hint"></p>
    <div class="pad"><span class="line"></span><canvas id="pad" data-testid="pad"></canvas></div>
    <p class="error" id="error" role="alert" hidden></p>
    <div class="row"><button type="button" id="clear"></button><button type="button" class="primary" id="send"></button></div>
  </div>
</main>`

const hash = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`

export const phonePage = {
  html: `<!doctype html>
<html lang="he" dir="rtl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, viewport-fit=cover">
<meta name="robots" content="noindex">
<title>Nibora</title>
<style>${style}</style>
</head>
<body>
${body}
<script>${script}</script>
</body>
</html>
`,
  csp: [
    "default-src 'none'",
    `script-src ${hash(script)}`,
    `style-src ${hash(style)}`,
    "connect-src 'self'",
    "img-src 'self' data:",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join('; '),
}
