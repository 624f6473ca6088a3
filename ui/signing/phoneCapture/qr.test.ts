// The QR drawing: dark modules in the text colour on white, a quiet zone of one module.
import QRCode from 'qrcode'
import { expect, it } from 'vitest'
import { renderQr } from './PhoneCapture'

it('draws the address at level M with a one-module quiet zone in the given colours', async () => {
  const url = 'http://127.0.0.1:8787/capture#' + 'a'.repeat(32)
  const svg = await renderQr(url)
  const modules = QRCode.create(url, { errorCorrectionLevel: 'M' }).modules.size
  expect(svg).toContain(`viewBox="0 0 ${modules + 2} ${modules + 2}"`)
  expect(svg).toMatch(/<path fill="#ffffff" d="M0 0h\d+v\d+H0z"\/>/)
  expect(svg).toContain('stroke="#181c27"')
  // Every dark run starts at least one module in from the edge.
  const starts = [...svg.matchAll(/M(\d+) (\d+\.5)/g)].map((m) => [Number(m[1]), Number(m[2])])
  expect(Math.min(...starts.map(([x]) => x))).toBe(1)
  expect(Math.min(...starts.map(([, y]) => y))).toBe(1.5)
})
